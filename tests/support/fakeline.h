// A scripted line and a stepped clock for the polling engine.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"
#include "serialport.h"

namespace trellantest {

// "@" + body + XOR of the body as two upper-case digits + CR.
inline std::string QmFrame(const std::string& body) {
  unsigned x = 0;
  for (unsigned char c : body) x ^= c;
  char code[3];
  std::snprintf(code, sizeof code, "%02X", x);
  return "@" + body + code + "\r";
}

class FakeLine : public trellan::LineIo {
 public:
  // Answers a request with the chunks later reads deliver, one per read.
  std::function<std::vector<std::string>(const std::string&)> Respond = [](const std::string&) {
    return std::vector<std::string>{};
  };
  std::vector<std::string> Requests;
  bool WriteFails = false;
  int Discards = 0;

  void DiscardInput() override {
    ++Discards;
    pending_.clear();
  }
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    if (WriteFails) return false;
    Requests.emplace_back(reinterpret_cast<const char*>(bytes), count);
    for (auto& chunk : Respond(Requests.back())) pending_.push_back(std::move(chunk));
    return true;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t maxBytes) override {
    ++reads_;
    if (pending_.empty()) return 0;
    std::string chunk = std::move(pending_.front());
    pending_.pop_front();
    if (chunk.size() > maxBytes) {
      pending_.push_front(chunk.substr(maxBytes));
      chunk.resize(maxBytes);
    }
    std::copy(chunk.begin(), chunk.end(), buffer);
    return chunk.size();
  }
  int Reads() const { return reads_; }
  bool HasInput() const { return !pending_.empty(); }

 private:
  std::deque<std::string> pending_;
  int reads_ = 0;
};

class FakeClock : public trellan::EngineClock {
 public:
  long long NowMs = 0;
  std::vector<long long> Pauses;
  int StopAfterPauses = -1;  // a stop request arrives during this pause

  std::int64_t NowMilliseconds() override { return NowMs; }
  bool Pause(std::chrono::milliseconds duration) override {
    Pauses.push_back(duration.count());
    NowMs += duration.count();
    return StopAfterPauses >= 0 && static_cast<int>(Pauses.size()) > StopAfterPauses;
  }
  // A wait for input on a FakeLine ends at once (no time passes) while the
  // line holds input, as a poll on a real line does, or for each of
  // `HungUpWakes` with nothing to read (a line hung up); else it is a pause.
  bool WakeOnInput = false;
  int HungUpWakes = 0;
  int EarlyWakes = 0;
  bool AwaitInput(const trellan::LineIo& line, std::chrono::milliseconds timeout) override {
    const auto* fake = dynamic_cast<const FakeLine*>(&line);
    if (WakeOnInput && fake != nullptr && (fake->HasInput() || HungUpWakes > 0)) {
      if (!fake->HasInput()) --HungUpWakes;
      ++EarlyWakes;
      return false;
    }
    return Pause(timeout);
  }
};

}  // namespace trellantest
