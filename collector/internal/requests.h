// Request frames: reads of the current meter and writes of the oldest
// queued value, each in the form of the meter's device type (devicetable.h).
// Callers hold the station lock (the builders read and write RequestPhase,
// CurrentValue and ValueFlags).
#pragma once

#include <optional>
#include <string>

#include "devicetable.h"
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

// Read commands by family.
void FormatQmRead(CMeter& meter, std::string& text);
void FormatRecorderRead(CMeter& meter, std::string& text);
void FormatTextRead(CMeter& meter, std::string& text);
void FormatRtuRead(CMeter& meter, std::string& text);
void FormatModbusAsciiRead(CMeter& meter, std::string& text);

// Write frames by family: the value coded by its width, then framed.
std::optional<std::string> FrameQmWrite(const WriteTarget& target);
std::optional<std::string> FrameTextWrite(const WriteTarget& target);
std::optional<std::string> FrameRtuWrite(const WriteTarget& target);             // two's complement words
std::optional<std::string> FrameRtuSignMagnitudeWrite(const WriteTarget& target);
std::optional<std::string> FrameModbusAsciiWrite(const WriteTarget& target);

// The frame that writes x into the value; nothing when the value is a
// constant (its register code holds the constant, not an address) or x has
// no frame of the meter's type.
std::optional<std::string> EncodeWrite(const CMeter& meter, const CMeterValue& value, double x,
                                       int type301Decimals);

enum class WriteBuild {
  QueueEmpty,
  Built,
  Refused,  // the value does not fit the frame: nothing is sent
};
// Takes the head of the write queue into station.Request.
WriteBuild BuildWriteRequest(CStation& station, int type301Decimals);

// Check codes appended in place.
void AppendQmXorCheck(std::string& text);  // fewer than 5 characters: emptied
void AppendModbusLrc(std::string& text);   // two upper-case digits, CR LF
void AppendRtuCrc(std::string& bytes);

}  // namespace trellan
