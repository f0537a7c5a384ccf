// Reply checks by device type, the common reply form, and the decoding of
// a read reply into the meter's values.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "devicetable.h"
#include "model.h"

namespace trellan {

// Judges the reply so far (upper case; Modbus-RTU as hex digits) by the
// device type of the meter that was asked.
ReplyVerdict CheckReply(int deviceType, std::string_view reply);
bool CheckRtuCrc(std::string_view replyHex);
// Checks by family.
ReplyVerdict CheckQmReply(std::string_view reply);
ReplyVerdict CheckTextReply(std::string_view reply);
// Function 03 by its byte count, the 06 echo and 8x exceptions by their
// length; any other function byte is line noise: a check error.
ReplyVerdict CheckRtuReply(std::string_view reply);
ReplyVerdict CheckModbusAsciiReply(std::string_view reply);
// Whether a complete, good reply carries register data to decode: a
// Modbus-RTU reply only with function 03.
bool CarriesReadData(int deviceType, std::string_view reply);

// Rewrites a complete read reply as "%02x%02x" of station number and bus
// address followed by the data characters. Write replies and types 301 and
// 304 stay as they came.
void NormalizeReply(const CStation& station, std::string& reply);

// The rest take the station lock from the caller.
// The meter a normalised reply names (its first four characters are cut
// off), marked as answered; nothing for a reply too short or not hex.
CMeter* FindReplyMeter(CStation& station, std::string& reply);
void ParseValues(CStation& station, std::atomic<int>& type301Decimals);
// Takes one value of the given register code off the front of the reply.
std::optional<double> DecodeValue(CStation& station, std::string& reply, std::int32_t registerCode,
                                  std::atomic<int>& type301Decimals);
void StoreReading(CMeter& meter, CMeterValue& value, double x, int type301Decimals);
void SetValue(CMeterValue& value, double x, bool applyFormula);

}  // namespace trellan
