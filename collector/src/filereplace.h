// Replacing a file so that a failed write leaves the old one as it was.
#pragma once

#include <string>
#include <string_view>

namespace trellan {

// Writes the bytes to a new file beside `path`, flushes it to the disk and
// renames it over `path` only when all of it is there. False (and the old
// file untouched, nothing left beside it) when any step fails: a full disk,
// a file size limit, a folder that cannot be written.
bool ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace trellan
