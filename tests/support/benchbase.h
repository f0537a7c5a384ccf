// What every cycle bench on the fake clock holds: a program folder of its
// own with the stored settings in it, the fake clock, timers, port and view,
// a meter on the port that answers one request, and the steps every edition's
// cycle is driven by.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "mainwindow/commcycle.h"
#include "mainwindow/storedsettings.h"
#include "paramrows.h"

namespace cycletest {

using testsupport::LoadGridRows;

class BenchBase {
 public:
  explicit BenchBase(const QDateTime& start = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0))) : clock(start) {
    store = std::make_unique<QSettings>(QString::fromStdString((Folder() / "settings.ini").string()),
                                        QSettings::IniFormat);
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
  }

  virtual ~BenchBase() = default;

  // The cycle the bench drives, built by the edition's bench on CycleParts().
  virtual mainwindow::CommCycle& Cycle() = 0;
  protocol::CommConnect& W() { return Cycle().State(); }
  void Start() { Cycle().ToolbarCommand(4); }
  bool UntilWrites(std::size_t n) {
    return clock.AdvanceUntil([&] { return link.writes.size() >= n; });
  }
  // The value a row shows after decoding.
  std::string Computed(int row) { return W().Grid.TextMatrix(row, W().Columns.computed); }
  // Whether the next request goes out `ms` from now, and not a moment sooner.
  testing::AssertionResult NextRequestAfter(std::int64_t ms) {
    const std::size_t sent = link.writes.size();
    clock.Advance(ms - 1);
    if (link.writes.size() != sent) return testing::AssertionFailure() << "a request went out before " << ms << " ms";
    clock.Advance(1);
    if (link.writes.size() != sent + 1) return testing::AssertionFailure() << "no request at " << ms << " ms";
    return testing::AssertionSuccess();
  }

  std::filesystem::path Folder() const { return std::filesystem::path(dir.path().toStdString()); }
  // What a cycle is built on.
  mainwindow::CommCycle::Parts CycleParts() { return {view, link, timers, *settings, Folder()}; }
  // A meter that answers `request` with `reply` after `afterMs`.
  void AnswerWith(std::string_view request, std::string_view reply, std::int64_t afterMs = 50) {
    link.meter = AnsweringMeter(protocol::Bytes(request.begin(), request.end()),
                                protocol::Bytes(reply.begin(), reply.end()), afterMs);
  }

  QTemporaryDir dir;
  FakeClock clock;
  FakeTimers timers{clock};
  FakeLink link{clock};
  FakeView view;
  std::unique_ptr<QSettings> store;
  std::unique_ptr<mainwindow::StoredSettings> settings;
};

}  // namespace cycletest
