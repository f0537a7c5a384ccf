// The serial port and the timers of the cycle on Qt: QSerialPort and the
// event dispatcher's timers. Both deliver from the thread's event loop.
#pragma once

#include <QBasicTimer>
#include <QObject>

#include <array>
#include <memory>

#include "mainwindow/cycletimers.h"
#include "mainwindow/seriallink.h"

class QSerialPort;

namespace mainwindow {

class QtSerialLink final : public QObject, public SerialLink {
 public:
  QtSerialLink();
  ~QtSerialLink() override;

  bool Open(const std::string& device, const PortSettings& settings) override;
  void Close() override;
  bool IsOpen() const override;
  void ClearInput() override;
  bool Write(const protocol::Bytes& bytes) override;

  // Why the last Open failed, as QSerialPort says it.
  QString LastError() const { return lastError_; }

 private:
  void ReadAvailable();
  void OnError(int error);

  std::unique_ptr<QSerialPort> port_;
  QString lastError_;
  protocol::Bytes received_;
};

class QtCycleTimers final : public QObject, public CycleTimers {
 public:
  QtCycleTimers();
  ~QtCycleTimers() override;

  void SetEnabled(int timer, bool on) override;
  bool Enabled(int timer) const override;
  void SetInterval(int timer, int ms) override;
  int Interval(int timer) const override;
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
  void StartFrame(int ms, std::function<void()> due) override;
  void StopFrame() override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Arm(std::size_t timer);
  void Disarm(std::size_t timer);

  // Each timer's id, taken at its first start and kept while this object
  // lives (0 before): a restart registers the same id again.
  std::array<int, 3> ids_{};
  std::array<bool, 3> enabled_{};
  std::array<int, 3> intervals_{1000, 300, 1000};
  QBasicTimer frame_;
  std::function<void()> frameDue_;
};

}  // namespace mainwindow
