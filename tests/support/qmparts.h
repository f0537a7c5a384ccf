// A QM meter on the fake port that answers a read in parts, and the value a
// user confirms in the grid's editor, for the tests of a write that waits
// while such an answer runs.
#pragma once

#include <string>
#include <vector>

#include "benchbase.h"
#include "paramrows.h"

namespace cycletest {

// Answers every read (any frame but a write or a lone line feed) with the
// first of `parts` `firstMs` after it, each line feed with the next part
// `nextMs` after it, and a write with the done answer "##", keeping the
// write. Every part but the last ends in LF.
class QmPartsMeter {
 public:
  QmPartsMeter(const std::vector<std::string>& bodies, bool sum, std::int64_t firstMs, std::int64_t nextMs)
      : sum_(sum), firstMs_(firstMs), nextMs_(nextMs) {
    for (std::size_t p = 0; p < bodies.size(); ++p) {
      std::string frame = testsupport::QmFrame("01RR" + bodies[p], sum);
      if (p + 1 < bodies.size()) frame.back() = '\n';
      parts_.push_back(protocol::Bytes(frame.begin(), frame.end()));
    }
  }

  std::vector<Piece> Answer(const protocol::Bytes& request) {
    const std::string r(request.begin(), request.end());
    frames.push_back(r == "\n" ? "LF" : r.size() > 3 && r[3] == 'W' ? "W" : r.substr(3, 2));
    if (r == "\n") {
      if (next_ >= parts_.size()) return {};
      return {{nextMs_, parts_[next_++]}};
    }
    if (r.size() > 3 && r[3] == 'W') {
      writes.push_back(r);
      const std::string done = testsupport::QmFrame(r.substr(1, 2) + "##", sum_);
      return {{firstMs_, protocol::Bytes(done.begin(), done.end())}};
    }
    next_ = 1;
    return {{firstMs_, parts_.front()}};
  }

  // What each request was: "RR", "RD", "LF" or "W".
  std::vector<std::string> frames;
  std::vector<std::string> writes;

 private:
  bool sum_;
  std::int64_t firstMs_, nextMs_;
  std::vector<protocol::Bytes> parts_;
  std::size_t next_ = 0;
};

// Enter in the grid's editor over `row` with `value` typed; the write frame
// waiting for the row, as frame text (empty when none waits).
inline std::string ConfirmValue(BenchBase& b, int row, const std::string& value) {
  auto& w = b.W();
  w.Grid.SetRow(row);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {value, true};
  b.Cycle().StartWriteRequest();
  for (const auto& write : w.WaitingWrites)
    if (write.row == row) return write.frame;
  return {};
}

}  // namespace cycletest
