#include "mainwindow/qtadapters.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QTimerEvent>

#include <unistd.h>

#include <algorithm>

namespace mainwindow {
namespace {

Q_LOGGING_CATEGORY(lcLink, "mainwindow.link", QtWarningMsg)

QSerialPort::Parity ParityOf(char letter) {
  switch (letter) {
    case 'O': return QSerialPort::OddParity;
    case 'E': return QSerialPort::EvenParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
  }
}

QSerialPort::StopBits StopBitsOf(const std::string& text) {
  if (text == "2") return QSerialPort::TwoStop;
  if (text == "1.5") return QSerialPort::OneAndHalfStop;
  return QSerialPort::OneStop;
}

}  // namespace

QtSerialLink::QtSerialLink() : port_(std::make_unique<QSerialPort>()) {
  QObject::connect(port_.get(), &QSerialPort::readyRead, this, [this] { ReadAvailable(); });
  QObject::connect(port_.get(), &QSerialPort::errorOccurred, this,
                   [this](QSerialPort::SerialPortError error) { OnError(error); });
}

QtSerialLink::~QtSerialLink() { port_->close(); }

bool QtSerialLink::Open(const std::string& device, const PortSettings& settings) {
  if (port_->isOpen()) port_->close();
  port_->setPortName(QString::fromStdString(device));
  lastError_.clear();
  if (!port_->open(QIODevice::ReadWrite)) {
    lastError_ = port_->errorString();
    qCDebug(lcLink) << "open" << port_->portName() << "failed:" << lastError_;
    return false;
  }
  const bool applied =
      port_->setBaudRate(settings.baud) &&
      port_->setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
      port_->setParity(ParityOf(settings.parity)) && port_->setStopBits(StopBitsOf(settings.stopBits)) &&
      port_->setFlowControl(QSerialPort::NoFlowControl);
  if (!applied) {
    // Settings the device cannot take: the port is not used half set.
    lastError_ = port_->errorString();
    qCDebug(lcLink) << "settings refused on" << port_->portName() << ":" << lastError_;
    port_->close();
    return false;
  }
  port_->clear(QSerialPort::AllDirections);
  return true;
}

void QtSerialLink::Close() {
  if (port_->isOpen()) port_->close();
}

bool QtSerialLink::IsOpen() const { return port_->isOpen(); }

void QtSerialLink::ClearInput() {
  if (!port_->isOpen()) return;
  // What QSerialPort has buffered, then what the driver holds: one read of
  // the non-blocking device costs less than a flush request, and nothing
  // more when nothing is waiting (EAGAIN).
  if (port_->bytesAvailable() > 0) port_->skip(port_->bytesAvailable());
  const int fd = static_cast<int>(port_->handle());
  char stale[256];
  while (fd >= 0 && ::read(fd, stale, sizeof stale) == static_cast<ssize_t>(sizeof stale)) {
  }
}

bool QtSerialLink::Write(const protocol::Bytes& bytes) {
  if (!port_->isOpen()) return false;
  // A request of a few bytes fits the driver's buffer at once: written
  // straight to the device it costs one call, where QSerialPort's own
  // writing sets up a write notifier for every request and takes it down
  // again a turn of the event loop later. Only what the driver does not take
  // goes through QSerialPort.
  const char* data = reinterpret_cast<const char*>(bytes.data());
  auto left = static_cast<qint64>(bytes.size());
  const int fd = static_cast<int>(port_->handle());
  if (fd >= 0 && port_->bytesToWrite() == 0) {
    const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
    if (n > 0) {
      data += n;
      left -= n;
    }
  }
  return left == 0 || port_->write(data, left) == left;
}

void QtSerialLink::ReadAvailable() {
  // Read into storage that is used again for every reply. The buffer is held
  // here while the receiver runs: a read from inside the receiver (a message
  // box's event loop) makes a buffer of its own.
  protocol::Bytes bytes;
  bytes.swap(received_);
  const qint64 available = port_->bytesAvailable();
  bytes.resize(static_cast<std::size_t>(std::max<qint64>(available, 0)));
  const qint64 got = available > 0 ? port_->read(reinterpret_cast<char*>(bytes.data()), available) : 0;
  bytes.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
  if (!bytes.empty()) Deliver(bytes);
  bytes.clear();
  received_.swap(bytes);
}

void QtSerialLink::OnError(int error) {
  if (error == QSerialPort::NoError) return;
  qCDebug(lcLink) << "port error" << error << port_->errorString();
  // A device that went away (unplugged adapter) cannot be used again until
  // it is opened anew.
  if (error == QSerialPort::ResourceError && port_->isOpen()) {
    port_->close();
    ReportError(port_->errorString().toStdString());
  }
}

// --- timers ----------------------------------------------------------------------

// The cycle restarts its poll timer at every send and every receive event.
// QTimer's start and stop take a new timer id, keep the object's list of
// timers and go through a signal for every tick; here each timer keeps the
// id it was given first and is only taken off and put back in the event
// dispatcher's list, and its ticks come straight as timer events.
QtCycleTimers::QtCycleTimers() = default;

QtCycleTimers::~QtCycleTimers() {
  for (const int id : ids_)
    if (id != 0) killTimer(id);
}

void QtCycleTimers::Arm(std::size_t timer) {
  // Periodic, counted from now; below 1 ms a timer would never tick.
  const int ms = std::max(intervals_[timer], 1);
  int& id = ids_[timer];
  if (id == 0) {
    id = startTimer(ms, Qt::PreciseTimer);
    return;
  }
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) dispatcher->registerTimer(id, ms, Qt::PreciseTimer, this);
}

void QtCycleTimers::Disarm(std::size_t timer) {
  if (ids_[timer] == 0) return;
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) dispatcher->unregisterTimer(ids_[timer]);
}

void QtCycleTimers::SetEnabled(int timer, bool on) {
  const auto i = static_cast<std::size_t>(timer);
  if (enabled_.at(i) == on) return;
  enabled_[i] = on;
  if (on) Arm(i);
  else Disarm(i);
}

bool QtCycleTimers::Enabled(int timer) const { return enabled_.at(static_cast<std::size_t>(timer)); }

void QtCycleTimers::SetInterval(int timer, int ms) {
  const auto i = static_cast<std::size_t>(timer);
  intervals_.at(i) = ms;
  // A new interval restarts the countdown of a running timer.
  if (!enabled_[i]) return;
  Disarm(i);
  Arm(i);
}

int QtCycleTimers::Interval(int timer) const { return intervals_.at(static_cast<std::size_t>(timer)); }

void QtCycleTimers::StartFrame(int ms, std::function<void()> due) {
  frameDue_ = std::move(due);
  frame_.start(std::max(ms, 1), Qt::PreciseTimer, this);
}

void QtCycleTimers::StopFrame() {
  frame_.stop();
  frameDue_ = nullptr;
}

void QtCycleTimers::timerEvent(QTimerEvent* event) {
  if (event->timerId() == frame_.timerId()) {
    frame_.stop();
    // Moved out first: the call may start the next frame.
    auto due = std::move(frameDue_);
    frameDue_ = nullptr;
    if (due) due();
    return;
  }
  const auto found = std::find(ids_.begin(), ids_.end(), event->timerId());
  if (found == ids_.end()) return QObject::timerEvent(event);
  const auto i = static_cast<std::size_t>(found - ids_.begin());
  if (enabled_[i]) Tick(static_cast<int>(i));
}

}  // namespace mainwindow
