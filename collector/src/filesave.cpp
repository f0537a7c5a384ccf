#include "filesave.h"

#include <sys/stat.h>
#include <unistd.h>

#include "safefile/safefile.h"

namespace trellan {
namespace {

bool WriteProtected(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;  // a new file
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

bool SaveFileWhole(const std::string& path, std::string_view bytes) {
  if (WriteProtected(path)) return false;
  return !safefile::ReplaceFile(path, bytes);
}

}  // namespace trellan
