// Two pseudo-terminals joined on the event loop, so that a serial port of
// the program and a scripted meter each open a device path of their own,
// and a wait that runs the event loop.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serialpeer.h"

namespace cycletest {

using testsupport::PtyPair;

// Two pseudo-terminals whose master ends are joined on the event loop.
class PtyWire {
 public:
  PtyWire() {
    Join(near_, far_, nearToFar_);
    Join(far_, near_, farToNear_);
  }
  // The device the cycle's port opens, and the one the meter opens.
  const std::string& NearPath() const { return near_.SlavePath(); }
  const std::string& FarPath() const { return far_.SlavePath(); }

 private:
  static void Join(PtyPair& from, PtyPair& to, std::unique_ptr<QSocketNotifier>& notifier) {
    notifier = std::make_unique<QSocketNotifier>(from.MasterFd(), QSocketNotifier::Read);
    QSocketNotifier* n = notifier.get();
    QObject::connect(n, &QSocketNotifier::activated, [&from, &to, n] {
      std::uint8_t buffer[512];
      const ssize_t got = read(from.MasterFd(), buffer, sizeof buffer);
      if (got > 0) to.Write(protocol::Bytes(buffer, buffer + got));
      else if (got < 0 && errno != EAGAIN && errno != EINTR) n->setEnabled(false);
    });
  }

  PtyPair near_;
  PtyPair far_;
  std::unique_ptr<QSocketNotifier> nearToFar_;
  std::unique_ptr<QSocketNotifier> farToNear_;
};

// Runs the event loop until `done` holds or the time is up. Each round
// sleeps until an event comes (bytes on a line, a timer of the cycle); a
// single-shot timer at the deadline makes sure one comes by then.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  QDeadlineTimer deadline(limit, Qt::PreciseTimer);
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // A timer that fired a little early is set again for the rest.
    if (!wake.isActive()) wake.start(std::max<qint64>(deadline.remainingTime(), 1));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace cycletest
