// Saving the library's own files (the configuration archive, the profile).
#pragma once

#include <string>
#include <string_view>

namespace trellan {

// Replaces the file whole (safefile: written beside it, synced, renamed
// over it). False, and the old file untouched, when any step fails or when
// the file is write-protected: it has no write permission for the caller,
// or none at all (mode 0444 stays read-only for root too; safefile keeps
// that rule for every file it writes).
bool SaveFileWhole(const std::string& path, std::string_view bytes);

}  // namespace trellan
