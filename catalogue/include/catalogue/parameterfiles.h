// Parameter-table files: the device-library text format (reading and
// writing), the multi-channel template expansion and the Excel address table.
// Texts are UTF-8 in memory; the device-library files are code page 936 with
// CR LF line ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// A row of 字符_替换.
struct ReplacementPair {
  std::string from;  // 原字符
  std::string to;    // 新字符
};

// A row of 仪表_类别.
struct Category {
  std::string name;  // 类别
  std::string id;    // 类别ID
};

// A row of 仪表_参数 as the import stores it.
struct ImportedParameter {
  std::int32_t id = 0;       // ID: running number over the whole import
  std::string name;          // 参数名称
  std::string width;         // 长度
  std::string address;       // 地址
  std::string decimalPoint;  // 小数点
  std::string attribute;     // 属性
  std::string lowerLimit;    // 下限值
  std::string upperLimit;    // 上限值
  bool operator==(const ImportedParameter&) const = default;
};

// A row of 仪表_名称 with its parameters.
struct ImportedMeter {
  std::int32_t meterId = 0;  // 仪表ID, 1 for the first block of the file
  std::string name;          // 仪表名称
  std::string typeCode;      // 编号
  std::string protocolName;  // 协议
  std::string code;          // 编码: characters 1-2 of the type code
  std::string category;      // 类别
  std::string categoryId;    // 类别ID, empty when no category matches
  std::vector<ImportedParameter> parameters;
  bool operator==(const ImportedMeter&) const = default;
};

// Where a meter read from a file stands in it (lines counted from 0).
struct MeterLines {
  std::size_t header = 0;               // its Device line
  std::size_t end = 0;                  // one past the last line of its block
  std::vector<std::size_t> parameters;  // the line of each of its parameters
};

struct ParsedLibrary {
  std::vector<ImportedMeter> meters;
  // "、" and the stored name of a faulty parameter line, once per failed check;
  // "、第n行 " and the text of each line that stores nothing (no address, no
  // name, a control character in a name, past a block's 1000th line, passed
  // on the way to the Type line, in a refused block, the line a cut file
  // ends inside), with why in "（）" where the text does not say it.
  std::string errorList;
  // One per meter, when the meters were read from a file.
  std::vector<MeterLines> lines = {};
};

// Why the bytes are not a code-page-936 text (a UTF-8 or UTF-16 file, bytes
// the code page does not hold); empty when they are. Plain ASCII is accepted.
// Bytes that are valid UTF-8 as well are taken for UTF-8 when, read so, they
// give Chinese, Japanese or Korean text: at least as many such characters
// as stray ones (characters that code-page-936 text read as UTF-8 gives and
// no meter table holds: IPA letters, combining marks, Hebrew ...), and two
// of them or more, or one where the code-page-936 reading leaves GB2312.
// So are bytes that give no stray character and either give Chinese or,
// read as code page 936, a character outside GB2312. Bytes whose reading
// as code page 936 is ideographs alone, some beyond GB2312 (GBK's 記錄儀),
// are UTF-8 only when they give two such characters or more, or an
// ideograph of the supplementary planes. A last character the file ends
// inside is no reason.
std::string LibraryEncodingFault(std::string_view fileBytes);

// For a file the import reads as code page 936 whose bytes are valid UTF-8
// as well (any byte beyond ASCII): "<file> 也可按 UTF-8 编码读取 ..." naming
// each meter whose lines read otherwise so, with the first such line. Empty
// when the file reads one way only, or no meter's lines differ.
std::string OtherReadingNote(std::string_view fileName, std::string_view fileBytes, const ParsedLibrary& library);

// Applies the replacements to `text`: each pair once over the text, first
// pair first, every occurrence of its search text replaced and the inserted
// text not searched again by that pair. Pairs with an empty search text are
// skipped; a text holding (or given) "三屏" or "三相" is left as it stands.
void NormaliseMeterName(std::string& text, std::span<const ReplacementPair> pairs);

// Reads a whole device-library file (code-page-936 bytes). A block ends at
// its own END or, past its 1000th parameter line, at a line beginning with
// the word DEVICE whose next line begins with the word TYPE: the header and
// Type line of the next meter. Another such line there is named as storing
// nothing. A block is refused, and passed
// whole, when its meter name holds a control character or a byte pair
// without a character, when no Type line follows its header within 30 lines
// and before its END, or when its type code holds such a pair; so are the
// lines after a block's 1000th. A last character that the file ends inside
// is left out with its line.
ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes, std::span<const Category> categories,
                                 std::span<const ReplacementPair> replacements);

// The older form of the file: TYPE lines hold device types that
// `protocolName` names; there are no categories; a parameter keeps its width
// digit (长度) apart from its three address digits (地址, stored as they
// stand); the DEVICE line's name passes the replacements and is upper-cased;
// a line number is the longest leading part that reads as a decimal number.
// Blocks are refused and passed as in the current form. Of the lines that
// store nothing only refused meters, lines refused for a control character
// in a name and lines past a block's 1000th that begin with DEVICE and open
// no meter are listed.
struct OlderLibraryForm {
  std::string (*protocolName)(std::string_view typeCode);
};
ParsedLibrary ParseOlderDeviceLibrary(std::string_view fileBytes,
                                      std::span<const ReplacementPair> replacements,
                                      const OlderLibraryForm& form);

// A row of the saved query 仪表参数, in the export's order.
struct ExportRow {
  std::string name;            // 参数名称
  std::string combinedAddress; // 合成地址: 长度 followed by 地址
  std::string decimalPoint;    // 小数点
  std::string attribute;       // 属性
  std::string lowerLimit;      // 下限值
  std::string upperLimit;      // 上限值
  std::string meterName;       // 仪表名称
  std::string typeCode;        // 编号
  std::int32_t meterId = 0;    // 仪表ID: tells neighbouring meters of one name apart
};

// The two forms of the file: the current one, and the flow-meter edition's
// older one (OlderLibraryForm).
enum class LibraryForm { Current, Older };

// The device-library file of a whole catalogue (code-page-936 bytes). A
// value that fills its column is followed by one blank, so that it cannot
// run into the next one. When its bytes would read as UTF-8 as well, a
// comment line that settles the code page goes first. `notReadBack`, when
// given, gets every row and meter that does not come back as it stands when
// the file is read back as the import reads it (its code-page check, its
// parser and `replacements`): "仪表 <name> (<type code>)" for a meter that
// does not come back (its rows are then not named one by one), the same
// with " 紧随同名仪表，读回时并入前一个仪表" for one that comes back merged
// into the meter of the same name before it, and "仪表 <name> 第<n>行
// <parameter>" for a row.
std::string WriteDeviceLibrary(std::span<const ExportRow> rows, std::vector<std::string>* notReadBack = nullptr,
                               std::span<const ReplacementPair> replacements = {});
// The older form: each TYPE line holds the meter's running number in the
// file ("001", "002", ...) and every parameter line its combinedAddress as
// it stands. `notReadBack` as for the current form, without type codes,
// which the older form does not carry; the name comes back upper-cased.
std::string WriteOlderDeviceLibrary(std::span<const ExportRow> rows, std::vector<std::string>* notReadBack = nullptr,
                                    std::span<const ReplacementPair> replacements = {});

// The message that names the rows an export of `file` cannot give back;
// empty when there are none.
std::string NotReadBackMessage(std::string_view file, const std::vector<std::string>& notReadBack);

// One line of a parameter table in the fixed columns of the export.
std::string ParameterLine(int lineNumber, const ExportRow& row);

struct TemplateExpansion {
  std::string fileBytes;              // the lines to append, code page 936
  std::vector<std::string> warnings;  // wrapped or repeated addresses
};

// File names in the program folder.
inline constexpr std::string_view kLibraryFileName = "QM.ini";
inline constexpr std::string_view kLibraryExportFileName = "OutQM.ini";
inline constexpr std::string_view kTemplateFileName = "QMP.Dev";
inline constexpr std::string_view kTemplateOutputFileName = "OutQM.Dev";
inline constexpr std::string_view kAutoSaveFolderName = "自动保存通讯记录";

// Lays a one-channel template (code-page-936 bytes) out 32 times, the
// channels numbered 01 to 32 in place of "%", the addresses end to end.
TemplateExpansion ExpandDeviceTemplate(std::string_view templateBytes);

struct TemplateFileReport {
  bool written = false;
  std::string message;                // why nothing was written
  std::vector<std::string> warnings;  // of the expansion
};

// The texts one to a line, for a message box.
std::string JoinLines(const std::vector<std::string>& texts);

// Expands QMP.Dev of the program folder and appends the result to OutQM.Dev
// (created when missing). A missing template writes nothing.
TemplateFileReport ConvertQmpDev(const std::filesystem::path& programFolder);

enum class AddressTableKind {
  CurrentMeter,  // 参数名称, 参数地址, 长度, 小数点, 属性, 下限值, 上限值
  EveryMeter,    // 参数名称, 参数地址 (width digit + address), 小数点, 属性, 下限值, 上限值
};

struct AddressTable {
  AddressTableKind kind = AddressTableKind::CurrentMeter;
  std::string protocolName;
  std::string meterName;
  std::vector<std::vector<std::string>> rows;  // columns B onwards
};

// "<meter name with / and \ as ->参数地址表.xlsx"; control characters,
// which no file name should hold, become "-" as well.
std::string AddressTableFileName(std::string_view meterName);
// The same, unique among the meters of a catalogue (`meterNames` in 仪表ID
// order): when an earlier meter's name already gives the file name ("A/B"
// and "A-B"), " (2)", " (3)" ... go before "参数地址表".
std::string AddressTableFileName(std::string_view meterName, const std::vector<std::string>& meterNames);

// Writes the workbook with its sheet "参数表"; false and a message when the
// file cannot be saved.
bool WriteAddressTableWorkbook(const std::filesystem::path& file, const AddressTable& table,
                               std::string& error);

}  // namespace catalogue
