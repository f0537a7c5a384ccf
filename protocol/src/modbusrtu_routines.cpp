// Modbus-RTU read requests: single and block reads of holding (03) or input
// (04) registers, the board-type query (09) and the loopback test (08).
#include "protocol/modbusrtu_routines.h"

#include <algorithm>
#include <cmath>

#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace protocol {
namespace {

// Rows 1 to 5 of the parameter grid are headings; parameters start at row 6.
constexpr int kFirstReadRow = 6;
// One Modbus read carries at most 125 registers (250 data bytes).
constexpr int kMaxReadRegisters = 125;

enum class SingleRule {
  ByWidth,      // function and count from the row's width and the meter name
  Holding1,     // 03, one register
  Input1,       // 04, one register
  Holding2,     // 03, two registers
  ByAttribute,  // 04 for a row of attribute "D", else 03; one register
  Counter,      // 03, one register: the reader's own counter, not the row's
};

struct ReadVariant {
  SingleRule single;
  bool singleWholeAddress; // a single read takes the address cell whole
  int blockFunction;       // function of a block read (60)
  int blockFirstCount;     // rows counted before the scan (0 for the flow meter)
  bool buildsTests;        // 80, 90 and 91 build the board query and loopback test
  int rowLimit;            // a CurrentRow from here on starts again at row 6 (0: none)
};

// Codes 32 and 33 have no board query or loopback test: those commands leave
// the previous request in place, as for any command a builder does not know.
constexpr ReadVariant kStandard{SingleRule::ByWidth, false, 0x03, 1, true, 0};
constexpr ReadVariant kCustom01{SingleRule::Holding1, false, 0x03, 1, false, 0};
constexpr ReadVariant kKd300{SingleRule::Input1, false, 0x04, 1, false, 0};
constexpr ReadVariant kFlowMeter{SingleRule::Holding2, true, 0x03, 0, true, 0};
constexpr ReadVariant kByteReader{SingleRule::Counter, false, 0x03, 1, true, 0};
constexpr ReadVariant kPairReader{SingleRule::Holding2, false, 0x03, 2, false, 17};
constexpr ReadVariant kInputReader{SingleRule::ByAttribute, true, 0x03, 1, true, 0};
constexpr ReadVariant kRecorder{SingleRule::Holding1, false, 0x04, 1, false, 0};

// The byte-wise reader walks the registers 00 to 24 hex (36), then starts again.
constexpr std::uint16_t kLastByteRegister = 0x24;

struct FunctionAndCount {
  int function;
  int count;
};

// r uniform in [0, 1) from the window's generator.
double NextUniform(CommConnect& w) { return static_cast<double>(w.Random()) / 4294967296.0; }

std::string AddressCell(const CommConnect& w, int row) { return ParamAddress(w, row); }

void SetFrame(CommConnect& w, std::string_view body) {
  w.RequestText = w.AddressCode;
  w.RequestText += body;
  AppendCrc16(w.RequestText);
}

// A read's frame: function, first register and register count, put
// together in the request's own text (it goes out at every poll).
void SetReadFrame(CommConnect& w, int function, std::uint16_t reg, std::uint16_t count) {
  w.RequestText = w.AddressCode;
  for (const int byte : {function, reg >> 8, reg & 0xFF, count >> 8, count & 0xFF})
    AppendHexGroup(w.RequestText, static_cast<std::uint8_t>(byte));
  AppendCrc16(w.RequestText);
}

// A row that cannot be asked for sends nothing rather than the last frame.
void SendNothing(CommConnect& w) { w.RequestText.clear(); }

std::optional<FunctionAndCount> SingleReadShape(const CommConnect& w, const ReadVariant& v, int row);

// Whether a read of the variant can ask for grid row `row`: it holds a
// register, and a width the variant knows a count for.
bool Askable(const CommConnect& w, const ReadVariant& v, int row) {
  if (v.single == SingleRule::Counter) return true;  // asks for its own register, whatever the row holds
  return RegisterOfCell(ParamAddress(w, row), !v.singleWholeAddress) && SingleReadShape(w, v, row);
}

// Moves CurrentRow to the row a read asks for (empty rows are passed over and
// the cycle wraps to row 6); false when the grid has no row to ask for.
bool PickRow(CommConnect& w, const ReadVariant& v) {
  const int row = PollRow(w, kFirstReadRow, [&](int r) { return Askable(w, v, r); });
  if (row < 0) return false;
  w.CurrentRow = row;
  return true;
}

std::optional<FunctionAndCount> SingleReadShape(const CommConnect& w, const ReadVariant& v,
                                                int row) {
  switch (v.single) {
    case SingleRule::Holding1:
    case SingleRule::Counter:
      return FunctionAndCount{0x03, 1};
    case SingleRule::Input1: return FunctionAndCount{0x04, 1};
    case SingleRule::Holding2: return FunctionAndCount{0x03, 2};
    case SingleRule::ByAttribute:
      return FunctionAndCount{w.Grid.TextMatrix(row, w.Columns.attribute) == "D" ? 0x04 : 0x03, 1};
    case SingleRule::ByWidth: break;
  }
  const std::string& width = w.Grid.TextMatrix(row, w.Columns.width);
  switch (width.empty() ? '\0' : width.front()) {
    case '1':
    case '2':
      return FunctionAndCount{0x03, 1};
    case '4':
      if (MeterNameHas(w, "流量计")) return FunctionAndCount{0x04, 4};
      if (MeterNameHas(w, "相")) return FunctionAndCount{0x03, 2};
      return FunctionAndCount{0x03, 1};
    case '5':
      return FunctionAndCount{0x04, 5};
    default:
      return std::nullopt;  // no register count is known for this width
  }
}

// The register a single read asks for; steps the byte-wise reader's counter.
std::optional<std::uint16_t> SingleReadRegister(CommConnect& w, const ReadVariant& v) {
  if (v.single != SingleRule::Counter) return RegisterOfCell(AddressCell(w, w.CurrentRow), !v.singleWholeAddress);
  const std::uint16_t reg = w.RtuByteRegister;
  w.RtuByteRegister = reg >= kLastByteRegister ? 0 : static_cast<std::uint16_t>(reg + 1);
  return reg;
}

void SingleRead(CommConnect& w, const ReadVariant& v) {
  if (!PickRow(w, v)) return SendNothing(w);
  w.Grid.SetTextMatrix(w.CurrentRow, w.Columns.reValue, "");
  const auto shape = SingleReadShape(w, v, w.CurrentRow);
  const auto reg = shape ? SingleReadRegister(w, v) : std::nullopt;
  if (!reg || !shape) return SendNothing(w);
  SetReadFrame(w, shape->function, *reg, static_cast<std::uint16_t>(shape->count));
  NoteReadFrame(w, w.CurrentRow, 1);
}

void BlockRead(CommConnect& w, const ReadVariant& v) {
  if (!PickRow(w, v)) return SendNothing(w);
  w.Grid.SetTextMatrix(w.CurrentRow, w.Columns.reValue, "");
  const auto reg = RegisterOfCell(AddressCell(w, w.CurrentRow), true);
  if (!reg) return SendNothing(w);

  const long long typedLimit = WholeNumber(w.ConDataNub).value_or(0);
  long long limit = typedLimit;
  if (w.Check2) limit = static_cast<long long>(std::floor(NextUniform(w) * static_cast<double>(limit)));

  // Count the rows that follow on consecutive registers. The count is raised
  // before it is compared, so a limit of 0 or 1 still takes in one such row.
  long long n = v.blockFirstCount;
  for (int i = w.CurrentRow + 1; i < w.Grid.Rows(); ++i) {
    const std::string previous = AddressCell(w, i - 1);
    const auto previousReg = ReadHexUnsigned(previous.empty() ? previous : previous.substr(1));
    if (previousReg + 1 != ReadHexUnsigned(AddressCell(w, i))) break;
    if (++n >= limit) break;
  }
  if (n == 0) {
    // Only the flow meter starts at 0. Where parameter rows follow, it asks
    // for the typed count; at the last row only for that row's registers.
    bool rowsFollow = false;
    for (int r = w.CurrentRow + 1; r < w.Grid.Rows() && !rowsFollow; ++r) rowsFollow = Askable(w, v, r);
    n = rowsFollow ? typedLimit : (ParamWidth(w, w.CurrentRow) == "4" ? 2 : 1);
  }
  n = std::clamp<long long>(n, 1, kMaxReadRegisters);

  SetReadFrame(w, v.blockFunction, *reg, static_cast<std::uint16_t>(n));
  // The rows whose registers the reply brings: rising registers within the n
  // asked for.
  int rows = 0;
  long long last = -1;
  for (int r = w.CurrentRow; r < w.Grid.Rows(); ++r) {
    const auto rowReg = RegisterOfCell(AddressCell(w, r), true);
    if (!rowReg || *rowReg <= last || *rowReg >= *reg + n) break;
    last = *rowReg;
    ++rows;
  }
  NoteReadFrame(w, w.CurrentRow, std::max(rows, 1));
}

void BoardTypeQuery(CommConnect& w) {
  SetFrame(w, " 09 00 00 00 00");
  NoteReadFrame(w, w.CurrentRow, 0);
}

// Diagnostics (08) whose sub-function field carries the row's register and
// whose data is a random word below FFFE.
void LoopbackTest(CommConnect& w, const ReadVariant& v, bool nextRow) {
  if (nextRow) ++w.CurrentRow;
  else w.CurrentRow = kFirstReadRow;
  if (!PickRow(w, v)) return SendNothing(w);
  w.Grid.SetTextMatrix(w.CurrentRow, w.Columns.reValue, "");
  const auto reg = RegisterOfCell(AddressCell(w, w.CurrentRow), true);
  if (!reg) return SendNothing(w);
  const auto value = static_cast<std::uint16_t>(std::floor(NextUniform(w) * 65534.0));
  SetFrame(w, " 08" + RegisterGroups(*reg) + RegisterGroups(value));
  NoteReadFrame(w, w.CurrentRow, 0);  // the test steps its own rows
}

// Whether the frames kept in `m` were made from what the grid and the
// controls hold now for variant `v`; when not, `m` is emptied and takes the
// present state as its own.
bool KeptFramesHold(CommConnect& w, const ReadVariant& v, ReadFrameMemory& m) {
  const auto& c = w.Columns;
  const std::uint64_t address = w.Grid.ColumnStamp(c.address);
  const std::uint64_t width = w.Grid.ColumnStamp(c.width);
  const std::uint64_t attribute = w.Grid.ColumnStamp(c.attribute);
  if (m.builder == &v && m.protocolCode == w.ProtocolCode && m.command == w.CommandCode && m.columns == c &&
      m.addressStamp == address && m.widthStamp == width && m.attributeStamp == attribute &&
      m.addressCode == w.AddressCode && m.meterName == w.ConMeterName && m.meterTypeCode == w.MeterTypeCode &&
      m.dataNub == w.ConDataNub)
    return true;
  m.builder = &v;
  m.protocolCode = w.ProtocolCode;
  m.command = w.CommandCode;
  m.columns = c;
  m.addressStamp = address;
  m.widthStamp = width;
  m.attributeStamp = attribute;
  m.addressCode = w.AddressCode;
  m.meterName = w.ConMeterName;
  m.meterTypeCode = w.MeterTypeCode;
  m.dataNub = w.ConDataNub;
  for (auto& frame : m.byRow) frame.request.clear();
  return false;
}

// A read of normal polling whose frame depends on nothing but the grid's
// rows and the controls (not on the random count, nor on the byte-wise
// reader's own counter) is made once for each row it starts at, and sent
// again as made while nothing it was made from changes.
void KeptOrBuiltRead(CommConnect& w, const ReadVariant& v, void (*build)(CommConnect&, const ReadVariant&)) {
  if (w.Check2 || v.single == SingleRule::Counter || w.CurrentRow < 0) return build(w, v);
  ReadFrameMemory& m = w.RtuReadFrames;
  const auto start = static_cast<std::size_t>(w.CurrentRow);
  if (KeptFramesHold(w, v, m) && start < m.byRow.size() && !m.byRow[start].request.empty()) {
    const ReadFrameMemory::Frame& frame = m.byRow[start];
    w.CurrentRow = frame.row;
    w.Grid.SetTextMatrix(frame.row, w.Columns.reValue, "");
    w.RequestText = frame.request;
    NoteReadFrame(w, frame.row, frame.rows);
    return;
  }
  w.FrameBuilt = false;
  build(w, v);
  // A frame made (none: the row cannot be asked for, and nothing is kept)
  // after the builder's own steps (the cleared cell) changed nothing it was
  // made from.
  if (!w.FrameBuilt || w.RequestText.empty() || !KeptFramesHold(w, v, m)) return;
  if (m.byRow.size() <= start) m.byRow.resize(start + 1);
  m.byRow[start] = {w.RequestText, w.AskedRow, w.AskedRows};
}

void BuildRtuRead(CommConnect& w, const ReadVariant& v) {
  RedrawPause pause(w.Grid);
  if (v.rowLimit > 0 && w.CurrentRow >= v.rowLimit) w.CurrentRow = kFirstReadRow;
  const int command = w.CommandCode.Command();
  if (w.CommandCode.WriteMarked()) {
    // A write frame waits in RequestText: send it unchanged (the poll takes
    // the mark off).
  } else if (!w.CommandCode.NormalPolling()) {
    SingleRead(w, v);
  } else if (command >= 0 && command <= 50) {
    KeptOrBuiltRead(w, v, SingleRead);
  } else if (command == 60) {
    KeptOrBuiltRead(w, v, BlockRead);
  } else if (command == 80 && v.buildsTests) {
    BoardTypeQuery(w);
  } else if ((command == 90 || command == 91) && v.buildsTests) {
    LoopbackTest(w, v, command == 91);
  }
}

}  // namespace

std::optional<std::uint16_t> RegisterOfCell(std::string_view text, bool dropFlagDigit) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  // Read where it stands, with the zeros in front implied: the flag digit is
  // the text's first only when it has all four.
  unsigned value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  if (dropFlagDigit) value &= 0x0FFF;
  return static_cast<std::uint16_t>(value);
}

std::string RegisterGroups(std::uint16_t reg) {
  return HexGroup(static_cast<std::uint8_t>(reg >> 8)) + HexGroup(static_cast<std::uint8_t>(reg & 0xFF));
}

bool MeterNameHas(const CommConnect& w, std::string_view part) {
  return w.ConMeterName.find(part) != std::string::npos;
}

void BuildModBusRtuRequest(CommConnect& w) { BuildRtuRead(w, kStandard); }
void BuildModBusRtuCustom01Request(CommConnect& w) { BuildRtuRead(w, kCustom01); }
void BuildKD300Request(CommConnect& w) { BuildRtuRead(w, kKd300); }
void BuildFlowMeterRequest(CommConnect& w) { BuildRtuRead(w, kFlowMeter); }
void BuildModBusRtuByteRequest(CommConnect& w) { BuildRtuRead(w, kByteReader); }
void BuildModBusRtuPairRequest(CommConnect& w) { BuildRtuRead(w, kPairReader); }
void BuildModBusRtuInputRequest(CommConnect& w) { BuildRtuRead(w, kInputReader); }
void BuildRecorderRequest(CommConnect& w) { BuildRtuRead(w, kRecorder); }

}  // namespace protocol
