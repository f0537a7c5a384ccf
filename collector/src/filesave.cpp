/*
 * Saves a file whole through safefile::ReplaceFile, returning the negation of its result.
 */
#include "filesave.h"

#include "safefile/safefile.h"

namespace trellan {

bool SaveFileWhole(const std::string& path, std::string_view bytes) { return !safefile::ReplaceFile(path, bytes); }

}  // namespace trellan
