// Stops or fails chosen system calls on chosen files, for a test that must
// catch a write at one exact step (to kill it there, or to look at what it
// made) or make the disk report a fault no real disk here can be made to
// report. Armed in a child process the test forked: the parent's calls, and
// every call before Arm, run untouched.
#pragma once

#include <functional>
#include <string>

namespace callfaults {

enum class Call { Write, Truncate, Flush };  // write(2), ftruncate(2), fsync(2)

enum class Effect {
  Stop,         // once: the process stops (SIGSTOP) before the call, which runs when it is continued
  StopHalfway,  // once: a write puts the first half of its bytes, then the process stops
  FailWithEio,  // every time: the call fails with EIO
};

// Picks the file a call is meant for, by the path of the file open at the
// call's descriptor.
using FileMatch = std::function<bool(const std::string& path)>;

void Arm(Call call, FileMatch file, Effect effect);

}  // namespace callfaults
