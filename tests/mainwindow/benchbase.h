// What every cycle bench on the fake clock holds: a program folder of its
// own with the stored settings in it, the fake clock, timers, port and view,
// and a meter on the port that answers one request.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "mainwindow/commcycle.h"
#include "mainwindow/storedsettings.h"

namespace cycletest {

// Rows 1 to rows.size() of a parameter grid of `cols` columns; a row type
// without a width belongs to a layout that keeps it in the address.
template <typename Row>
void LoadGridRows(protocol::CommConnect& w, const std::vector<Row>& rows, int cols) {
  w.Grid.SetCols(cols);
  w.Grid.SetRows(1 + static_cast<int>(rows.size()));
  const auto& c = w.Columns;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = 1 + static_cast<int>(i);
    w.Grid.SetTextMatrix(r, c.name, rows[i].name);
    w.Grid.SetTextMatrix(r, c.address, rows[i].address);
    if constexpr (requires { rows[i].width; }) w.Grid.SetTextMatrix(r, c.width, rows[i].width);
    w.Grid.SetTextMatrix(r, c.attribute, rows[i].attribute);
    w.Grid.SetTextMatrix(r, c.decimals, rows[i].decimals);
  }
}

class BenchBase {
 public:
  explicit BenchBase(const QDateTime& start = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0))) : clock(start) {
    store = std::make_unique<QSettings>(QString::fromStdString((Folder() / "settings.ini").string()),
                                        QSettings::IniFormat);
    settings = std::make_unique<mainwindow::StoredSettings>(*store);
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
