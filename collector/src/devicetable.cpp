#include "devicetable.h"

#include "replies.h"
#include "requests.h"

namespace trellan {
namespace {

// Every type the table does not name is a plain QM instrument, type 1
// included: its writes are whole QM frames like those of every QM meter
// (it turns type 0 at its first read anyway).
constexpr DeviceEntry kQm{"QM", FormatQmRead, AppendQmXorCheck, CheckQmReply, FrameQmWrite,
                          false, true, 5, 8, false, TwoByteForm::SignMagnitude, false, false, false};

struct TypeRow {
  int type;
  DeviceEntry entry;
};

constexpr TypeRow kRows[] = {
    {kTypeRecorderBoard,
     {"QM recorder board", FormatRecorderRead, AppendQmXorCheck, CheckQmReply, FrameQmWrite, false, true, 0, 0,
      false, TwoByteForm::SignMagnitude, false, false, false}},
    {kType301Frame,
     {"framed text", FormatTextRead, nullptr, CheckTextReply, FrameTextWrite, false, true, 0, 0, false,
      TwoByteForm::SignMagnitude, false, true, false}},
    {kTypeRtu,
     {"Modbus-RTU", FormatRtuRead, AppendRtuCrc, CheckRtuReply, FrameRtuWrite, true, false, 6, 10, true,
      TwoByteForm::TwosComplement, false, false, false}},
    {kTypeRtuSignMagnitude,
     {"Modbus-RTU sign and magnitude", FormatRtuRead, AppendRtuCrc, CheckRtuReply, FrameRtuSignMagnitudeWrite,
      true, false, 6, 10, true, TwoByteForm::SignMagnitude, false, false, true}},
    {kTypeModbusAscii,
     {"Modbus-ASCII", FormatModbusAsciiRead, AppendModbusLrc, CheckModbusAsciiReply, FrameModbusAsciiWrite, false,
      true, 7, 11, true, TwoByteForm::ByRegister, true, false, false, 3}},
};

}  // namespace

const DeviceEntry& DeviceEntryOf(int deviceType) {
  for (const auto& row : kRows)
    if (row.type == deviceType) return row.entry;
  return kQm;
}

}  // namespace trellan
