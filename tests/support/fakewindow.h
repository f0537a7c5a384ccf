// A window for headless routine tests: records what the routines call and
// answers message boxes from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "protocol/commstate.h"

namespace testsupport {

class FakeWindow : public protocol::WindowServices {
 public:
  // SendRequest as the cycle does it, minus the port: counts the exchange and
  // keeps the frame that would go out.
  void SendRequest() override {
    if (state) {
      ++state->CommCount;
      state->ReceiveCount = 0;
      state->SentRequest = state->RequestText;
      sent.push_back(state->RequestText);
    } else {
      sent.emplace_back();
    }
  }
  void SaveErrorRecord() override {
    errorRecords.push_back(state ? state->CommLogText : std::string());
  }
  void KeepRowVisible() override { ++keepRowVisibleCalls; }
  protocol::MessageAnswer ShowMessage(std::string_view text,
                                      protocol::MessageButtons buttons) override {
    messages.emplace_back(text);
    if (!answers.empty()) {
      auto answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return buttons == protocol::MessageButtons::YesNo ? protocol::MessageAnswer::No
                                                      : protocol::MessageAnswer::Ok;
  }

  protocol::CommConnect* state = nullptr;
  std::vector<std::string> sent;
  std::vector<std::string> errorRecords;
  std::vector<std::string> messages;
  std::deque<protocol::MessageAnswer> answers;
  int keepRowVisibleCalls = 0;
};

// A state object wired to its fake window.
struct Bench {
  FakeWindow window;
  protocol::CommConnect w{window};
  Bench() { window.state = &w; }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
};

}  // namespace testsupport
