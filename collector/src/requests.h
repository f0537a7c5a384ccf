// Request frames by device type: reads of the current meter and writes of
// the oldest queued value. Callers hold the station lock (the builders read
// and write RequestPhase, CurrentValue and ValueFlags).
#pragma once

#include <string>

#include "model.h"

namespace trellan {

// station.Request := the read request of station.CurrentMeter.
void BuildReadRequest(CStation& station);
// The read command without check code; sets ReplyLength, StartRegister,
// RequestPhase (and a QM meter's DeviceType := 0).
void FormatReadCommand(CMeter& meter, std::string& text);
// QM: first register code of a read group, with ReplyLength and EndRegister.
int ComputeGroupSpan(CMeter& meter, int group);
// Modbus-RTU: number of values of the next contiguous block of a group.
int ComputeModbusBlock(CMeter& meter, int group);

enum class WriteBuild {
  QueueEmpty,
  Built,
  Refused,  // the value does not fit the frame: nothing is sent
};
// Takes the head of the write queue into station.Request.
WriteBuild BuildWriteRequest(CStation& station, int type301Decimals);

// Check codes appended in place.
void AppendQmXorCheck(std::string& text);  // fewer than 5 characters: emptied
void AppendModbusLrc(std::string& text);
void AppendRtuCrc(std::string& bytes);

}  // namespace trellan
