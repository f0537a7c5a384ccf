// What every cycle bench on the fake clock holds: a program folder of its
// own with the stored settings in it, the fake clock, timers, port and view,
// and a meter on the port that answers one request.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string_view>

#include "fakes.h"
#include "mainwindow/commcycle.h"
#include "mainwindow/storedsettings.h"

namespace cycletest {

class BenchBase {
 public:
  explicit BenchBase(const QDateTime& start = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0))) : clock(start) {
    store = std::make_unique<QSettings>(QString::fromStdString((Folder() / "settings.ini").string()),
                                        QSettings::IniFormat);
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
  }

  std::filesystem::path Folder() const { return std::filesystem::path(dir.path().toStdString()); }
  // What a cycle is built on.
  mainwindow::CommCycle::Parts Parts() { return {view, link, timers, *settings, Folder()}; }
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
