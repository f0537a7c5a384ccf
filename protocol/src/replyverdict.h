// The verdict step shared by the binary-frame reply checks.
#pragma once

#include "protocol/commstate.h"

namespace protocol {

// A complete reply (states 1 and 4) is tested by `checkCodeRight`; the
// verdict text is logged and a wrong check code counted. A missing (2) or
// incomplete (3) reply is counted and ReplyText emptied. True only for a
// complete reply with a right check code.
template <class Test>
bool CheckCodeVerdict(CommConnect& w, Test checkCodeRight) {
  switch (w.CommState) {
    case kCommNextPoll:
    case kCommDelay:
      if (checkCodeRight()) {
        w.CommLogText += "CRC校验正确  ";
        return true;
      }
      w.CommLogText += "CRC校验错误  ";
      ++w.CheckErrorCount;
      return false;
    case kCommWaiting:
      ++w.NoReplyCount;
      w.ReplyText.clear();
      return false;
    case kCommIncomplete:
      ++w.IncompleteCount;
      w.ReplyText.clear();
      return false;
    default:
      return false;
  }
}

}  // namespace protocol
