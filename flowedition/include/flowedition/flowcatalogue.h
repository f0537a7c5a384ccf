// The flow-meter edition's catalogue: its database file and columns, the
// device library QM.Dev with three-digit device types, the meter list of a
// protocol option, the parameter table of a meter and the recording of
// exchanges for replay. No widgets here: the window shows what these fill.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/meterlist.h"
#include "catalogue/parameterfiles.h"
#include "catalogue/parametertables.h"
#include "protocol/commstate.h"

namespace catalogue {
class Catalogue;
}

namespace flowedition {

// Files of the edition's program folder.
inline constexpr std::string_view kDatabaseFileName = "Velmora.mdb";
inline constexpr std::string_view kLibraryFileName = "QM.Dev";
inline constexpr std::string_view kLibraryExportFileName = "OutQM.Dev";

// The protocol name a device type of QM.Dev stands for (301 "QM-LMN40表协议",
// 302 and 312 Modbus-RTU, 303 and 313 Modbus-ASCII, 304 the recorder board,
// 305 the QM-Gx60X meters, 306 the QM-T recorders, any other "QM仪表协议").
std::string ProtocolNameOfDeviceType(std::string_view typeCode);

// QM.Dev's meters and parameters (code-page-936 bytes): 位数 and 参数地址 in
// the parameters' width and address.
catalogue::ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes,
                                            std::span<const catalogue::ReplacementPair> replacements);

// Reads the whole QM.Dev of the program folder and replaces every meter and
// parameter row in one transaction; a missing or unreadable file, one that is
// not code page 936 text or holds no meter, or a failed write leaves the
// catalogue as it was and says why.
catalogue::ImportReport ImportLibraryFile(catalogue::Catalogue& db);
// The toolbar's import: ImportLibraryFile and its closing message; after a
// stored import ExportCatalogue, whose report is shown when some row or
// meter would not read back.
catalogue::ImportReport ImportCatalogue(catalogue::Catalogue& db, protocol::WindowServices& window);
// Writes every parameter row to a fresh OutQM.Dev; not written when the query
// or the file fails. The message names the rows and meters that would not
// read back.
catalogue::CatalogueExportReport ExportCatalogue(catalogue::Catalogue& db);

// The recorded exchanges of a meter, as the replay plays them.
struct ReplaySet {
  std::vector<std::string> ReplayRequests;
  std::vector<std::string> ReplayReplies;
  std::vector<int> ReplayRows;  // CurrentRow of each exchange
  int ReplayIndex = 0;
};

// Controls of the edition's window that its catalogue procedures read or
// fill. The text of ConMeterName(0) is CommConnect::ConMeterName.
struct EditionControls {
  // Option captions: the defaults until the catalogue's '协议规定' rows.
  std::vector<std::string> ProtocolNames;
  std::vector<std::string> ConMeterNameList;
  catalogue::ComboList ConDataTypeList;
  std::string ConCommTypeList;  // caption of the ticked option
  ReplaySet Replay;
  std::string ChipFileName;     // asked once per run, kept upper-cased
};
// The default captions of the eight options.
std::vector<std::string> DefaultProtocolNames();

// Lists the meters of the ticked option's name (option 5 lists those of the
// first name): meters with parameters in import order, or in replay the
// meters that have recorded exchanges. Shows the first and loads it. False
// when the catalogue cannot be read: the grid stays (the list may then name
// the new option's meters; the caller puts its choice back).
bool FillMeterList(catalogue::Catalogue& db, protocol::CommConnect& w, EditionControls& controls);
// Loads the parameters of the meter named by ConMeterName into the ten-column
// grid, sets MeterTypeCode, picks the data type, and in replay loads the
// meter's recorded exchanges. False, with nothing changed, when the catalogue
// cannot be read or its rows could not all be read, the recorded exchanges'
// included.
bool ConMeterName_Click(catalogue::Catalogue& db, protocol::CommConnect& w, EditionControls& controls);
// Headings, row numbers and FirstParamRow (the first "RW" row) of the grid.
void SetupParamGrid(protocol::CommConnect& w);

// Records a completed exchange for replay once per meter, CurrentRow and
// request. The chip file name is asked (`askChipName`, nothing when the user
// cancels) before the first record of a run. False when nothing was stored.
using AskText = std::function<std::optional<std::string>(std::string_view prompt, std::string_view title,
                                                         std::string_view defaultAnswer)>;
bool RecordExchange(catalogue::Catalogue& db, const protocol::CommConnect& w, EditionControls& controls,
                    const AskText& askChipName);

// The address table of one meter as a workbook: the six columns 参数名称,
// 地址 (width digit and address), 小数点, 属性, 下限值 and 上限值 in B to G.
catalogue::ExcelExportReport ExportExcel(catalogue::Catalogue& db, const std::string& protocolName,
                                         const std::string& meterName);

}  // namespace flowedition
