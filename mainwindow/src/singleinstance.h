// One running copy of the program.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

class QLockFile;

namespace mainwindow {

inline constexpr std::string_view kSecondCopyMessage =
    "对不起，本软件已经有一个版本在运行了，请按确定键退出！";

// Held for the life of the program: a second copy cannot take it.
class SingleInstance {
 public:
  explicit SingleInstance(const std::filesystem::path& lockFile);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // False when another running copy holds the lock.
  bool Acquired() const { return acquired_; }

 private:
  std::unique_ptr<QLockFile> lock_;
  bool acquired_ = false;
};

// The lock file of a program in the user's runtime folder (the temporary
// folder when there is none).
std::filesystem::path DefaultLockFile(std::string_view programName);

}  // namespace mainwindow
