// The scripted QM meter (tests/peers/qm_meter.py) on a fresh pseudo-terminal.
#pragma once

#include <string>
#include <vector>

#include "scratchdir.h"
#include "scriptedmeter.h"
#include "serialpeer.h"

namespace testsupport {

// The meter on the slave end of a pseudo-terminal whose master end the test
// holds; its ready signal goes through a scratch folder of its own.
class QmLine {
 public:
  explicit QmLine(const std::vector<std::string>& options)
      : meter_(link_.SlavePath(), options, scratch_.Path().string()) {}
  bool Ready() { return meter_.Ready(); }
  PtyPair& Link() { return link_; }

 private:
  ScratchDir scratch_{"qm_line"};
  PtyPair link_;
  ScriptedQmMeter meter_;
};

}  // namespace testsupport
