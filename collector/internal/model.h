// The collector's configuration tree (stations, meters, values) and the
// run-time state the polling engine keeps on it.
//
// Texts of the configuration (names, comments) are held as the archive and
// the device list store them: bytes in code page 936 (GBK).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events.h"
#include "serialport.h"

namespace trellan {

// ValueFlags bits.
inline constexpr std::int32_t kGroupMask = 0x0F;     // read group 1 or 2
inline constexpr std::int32_t kWritable = 0x01;
inline constexpr std::int32_t kFormula = 0x04;       // A*x + B*sqrt(C*x) + D
inline constexpr std::int32_t kAlarm = 0x08;
inline constexpr std::int32_t kWritePending = 0x20;
inline constexpr std::int32_t kCollected = 0x40;
inline constexpr std::int32_t kConstant = 0xB0;      // high nibble of a constant
inline constexpr std::int32_t kCollectedConstant = 0xF0;

// MeterStatus bits.
inline constexpr std::uint8_t kAnswered = 0x01;
inline constexpr std::uint8_t kNeverAnswered = 0x02;

inline constexpr double kNoData = 9999.0;

// DeviceType values with their own frames (devicetable.h says what differs).
inline constexpr int kType301Frame = 301;
inline constexpr int kTypeRtu = 302;
inline constexpr int kTypeRtuSignMagnitude = 312;
inline constexpr int kTypeModbusAscii = 303;
inline constexpr int kTypeRecorderBoard = 304;
inline constexpr int kTypeQmNoValueWrite = 1;

inline bool IsConstantFlags(std::int32_t flags) { return (flags & 0xF0) == kConstant; }
// A constant whether collected or not (0xB0 or 0xF0): no register of the
// meter, never written, and its mark never changes.
inline bool HasConstantMark(std::int32_t flags) { return (flags & kConstant) == kConstant; }
inline int RegisterOf(std::int32_t code) { return code & 0x0FFF; }
inline int WidthOf(std::int32_t code) { return code & 0xF000; }

struct CMeter;
struct CStation;

struct CMeterValue {
  double CurrentValue = kNoData;  // guarded by the station lock
  std::string Name;
  CMeter* ParentMeter = nullptr;
  std::string Comment;
  double LowLimit = 0.0;
  double HighLimit = 0.0;
  std::int32_t RegisterCode = 0;
  double CoefA = 1.0;
  double CoefB = 0.0;
  double CoefC = 0.0;
  double CoefD = 0.0;
  std::int32_t ValueFlags = 0;  // guarded by the station lock
  std::int32_t DecimalsRegister = 0;
  // What the readings last made of the value (a decoded reading or the
  // no-answer mark): a write that never reached the meter puts it back.
  // Guarded by the station lock.
  double LastReading = kNoData;
};

struct CMeter {
  int FailCount = 0;
  int ReadMode = 1;
  std::int32_t ReservedB = 0;
  // Rewritten by the worker (a QM meter becomes type 0 at its first read)
  // while the parameter view reads it.
  std::atomic<std::int32_t> DeviceType{0};
  int ReplyLength = 80;
  int StartRegister = -1;
  int EndRegister = 0;
  int RequestPhase = 1;          // guarded by the station lock
  std::string Name;
  std::uint8_t MeterStatus = 0xFF;  // guarded by the station lock
  CStation* ParentStation = nullptr;
  std::int32_t ReservedA = 0;
  std::int32_t BusAddress = 0;
  std::vector<std::unique_ptr<CMeterValue>> Values;

  CMeterValue& AddValue(std::unique_ptr<CMeterValue> value);
  // The first value whose register (low 12 bits) equals that of `code`.
  CMeterValue* FindByRegister(std::int32_t code, bool skipConstants = false) const;
};

// A value waiting to be written and the value the host asked for: the
// value's CurrentValue may change (a reading, a no-answer mark) before the
// write goes out.
struct QueuedWrite {
  CMeterValue* Value;
  double Wanted;
};

struct CStation {
  CMeter* CurrentMeter = nullptr;
  int MeterPos = -1;  // round-robin position in Meters; -1 = before the first
  ManualResetEvent StopEvent;
  ManualResetEvent StoppedEvent;
  std::deque<QueuedWrite> WriteQueue;  // guarded by Lock
  std::atomic<int> LinkUp{0};
  std::int64_t RequestTime = 0;
  int ExchangeMode = 1;
  std::string Request;
  std::string Reply;
  int ReplyStatus = 0;
  CSerialPort Port;
  std::int32_t StationNumber = 0;
  std::vector<std::unique_ptr<CMeter>> Meters;

  // Guards WriteQueue and, of its meters and values, CurrentValue,
  // ValueFlags, MeterStatus and RequestPhase.
  mutable std::mutex Lock;
  std::thread Worker;

  CMeter& AddMeter(std::unique_ptr<CMeter> meter);
  // Whether the value has a write in the queue; the caller holds Lock.
  bool IsQueued(const CMeterValue* value) const;
  // Removes and deletes the meter, and its values from the write queue;
  // `dropped` hears of each write taken out (before the meter goes).
  void DeleteMeter(const CMeter* meter, const std::function<void(const QueuedWrite&)>& dropped = {});
  int CountStationValues() const;
};

// "%s(%02d-%02d)" of the name, a station number and the bus address.
std::string MeterDisplayName(const CMeter& meter, int stationNumber);

}  // namespace trellan
