// A cycle's parts on the real port adapter and Qt timers, in a folder of its
// own: the port opens one end of two joined pseudo-terminals, a scripted
// meter (or pymodbus) the other.
#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "mainwindow/commcycle.h"
#include "mainwindow/qtadapters.h"
#include "mainwindow/storedsettings.h"
#include "ptywire.h"
#include "serialpeer.h"

namespace cycletest {

class PortBench {
 public:
  PortBench() : store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat), settings(store) {}

  // What a cycle is built on.
  mainwindow::CommCycle::Parts CycleParts() { return {view, link, timers, settings, dir.path().toStdString()}; }
  // A script of tests/peers on the meter's end: its name, then its own
  // arguments after the device.
  void StartPeer(std::vector<std::string> args) {
    std::vector<std::string> argv{testsupport::kSystemPython, testsupport::PeerScriptDir() + "/" + args[0],
                                  wire.FarPath()};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    peer = std::make_unique<testsupport::PeerProcess>(argv);
  }
  // The cycle's port: the near device, named by its path, at `baud`, 8 data
  // bits, no parity, one stop bit.
  void UsePort(mainwindow::CommCycle& cycle, const std::string& baud) const {
    cycle.Controls.ConCommSetting = {wire.NearPath(), baud, "8", "无校验", "1"};
    cycle.ConCommSetting_LostFocus(0);
  }
  // Starts polling and waits for the first exchange to open the port. A port
  // that stays shut (held, or locked by another user's program) fails at once,
  // named with the reason the adapter was given, rather than as a wrong value
  // after the whole wait.
  testing::AssertionResult StartsPolling(mainwindow::CommCycle& cycle) {
    cycle.ToolbarCommand(mainwindow::kRunButton);
    WaitFor([&] { return link.IsOpen() || !view.messages.empty(); });
    if (link.IsOpen()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the port did not open" << Seen(cycle.State());
  }
  // What the test saw, for a failure's message: why the port last failed to
  // open, what the window said and how the traffic log begins.
  std::string Seen(const protocol::CommConnect& w) const {
    std::string seen = "\nport " + wire.NearPath();
    const QString refused = link.LastError();
    seen += refused.isEmpty() ? std::string(": opened") : ": " + refused.toStdString();
    seen += "\nthe window said:";
    if (view.messages.empty()) seen += " nothing";
    for (const auto& message : view.messages) seen += "\n  " + message;
    return seen + "\ntraffic log: " + w.LogPane.substr(0, 400);
  }

  PtyWire wire;
  QTemporaryDir dir;
  QSettings store;
  mainwindow::StoredSettings settings;
  mainwindow::QtSerialLink link;
  mainwindow::QtCycleTimers timers;
  FakeView view;
  std::unique_ptr<testsupport::PeerProcess> peer;
};

}  // namespace cycletest
