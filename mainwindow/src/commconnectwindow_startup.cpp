// Start-up of the window: one running copy, the stored settings, the
// database with the update check, the lists and the grid layout from the
// settings table, the caption and the help text. A step that fails is
// skipped and the next one runs.
#include <QPlainTextEdit>
#include <QTableView>

#include <fstream>
#include <iterator>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "cycletexts.h"
#include "mainwindow/commconnectwindow.h"
#include "mainwindow/qtadapters.h"
#include "mainwindow/storedsettings.h"
#include "protocol/codepage.h"
#include "protocol/protocoltable.h"
#include "singleinstance.h"
#include "updatecheck.h"
#include "versioncaption.h"
#include "windowwidgets.h"

namespace mainwindow {

namespace {

constexpr std::string_view kHelpFileName = "使用说明.ini";

// A field of "SoftSeting" that holds a whole number, else nothing.
std::optional<std::string> NumberField(const std::string& field) {
  if (field.empty() || !protocol::WholeNumber(field)) return std::nullopt;
  return field;
}

}  // namespace

bool CommConnectWindow::Form_Activate() {
  if (activated_) return true;
  auto& w = cycle_->State();
  auto& c = cycle_->Controls;

  instance_ = std::make_unique<SingleInstance>(lockFile_.empty() ? DefaultLockFile(edition_.programName) : lockFile_);
  if (!instance_->Acquired()) {
    ShowMessage(kSecondCopyMessage, protocol::MessageButtons::Ok);
    return false;
  }
  if (editionCycle_) return StartEdition();
  if (!LoadStartupSettings()) return false;
  cycle_->UpdatePortStatus();
  c.ShownTab = catalogue::kTabLog;
  w.CommandCode = 31;
  cycle_->ClearFileCommand_Click(kReloadErrorRecord);
  LoadDataTypes();
  cycle_->ConMeterName_Click();
  LoadGridLayout();
  catalogue::SetupParamGrid(w, 0);
  setWindowTitle(QText(VersionCaption(edition_.captionPrefix, version_.major, version_.minor, version_.revision)));
  LoadHelpText();
  // The search panel's port follows the configured port.
  c.ConSettingComm = c.ConCommSetting[kPortBox];
  c.StatusPanel[kClockPanel] = ClockText(timers_.Now());
  cycle_->ConCommSetting_LostFocus(0);
  ConCommTypeList_Click();
  for (int i : {kCatalogueGrid, kRecordedSetsGrid, kChipGrid}) ApplyColumnLayout(i);
  activated_ = true;
  ShowState();
  return true;
}

// An edition with its own start-up: its settings, database and lists, then
// the grid layout of the settings table, the caption and the help text.
bool CommConnectWindow::StartEdition() {
  editionCycle_->Form_Load(*db_, [this] { UpdateCheck(); });
  if (endNow_) return false;
  LoadGridLayout();
  editionCycle_->SetupParamGrid();
  setWindowTitle(QText(VersionCaption(edition_.captionPrefix, version_.major, version_.minor, version_.revision)));
  LoadHelpText();
  activated_ = true;
  ShowState();
  return true;
}

bool CommConnectWindow::LoadStartupSettings() {
  auto& w = cycle_->State();

  // The log layout is replayed click by click up to the stored one.
  const long long showType = protocol::WholeNumber(settings_.ReadWithDefault(kShowTypeKey, kDefaultShowType)).value_or(0);
  const long long clicks = showType > 0 ? (showType - 1) % 3 + 1 : 0;
  for (long long i = 0; i < clicks; ++i) cycle_->ConShowCommand_Click();

  cycle_->ApplyStoredPortSettings();

  const SoftSettings soft = ParseSoftSettings(settings_.ReadWithDefault(kSoftSettingKey, kDefaultSoftSetting));
  if (const auto delay = NumberField(soft.delayTime)) w.ConDelayTime = *delay;
  if (const auto address = NumberField(soft.meterAddr)) {
    w.ConMeterAddr = *address;
    protocol::ConMeterAddr_Change(w);
  }
  if (const auto count = NumberField(soft.dataNub)) w.ConDataNub = *count;

  OpenDatabase(soft.databaseFlag);
  if (endNow_) return false;
  if (!db_->IsOpen()) OpenDatabase(catalogue::kLocalDatabase);

  LoadProtocolList();
  // A stored protocol past the list chooses the first one.
  int option = soft.protocolIndex.value_or(0);
  if (option < 0 || static_cast<std::size_t>(option) >= cycle_->ProtocolCodes.size()) option = 0;
  ConMeterType_Click(option);
  cycle_->FillMeterList();
  protocol::ConMeterAddr_Change(w);

  if (soft.meterIndex) {
    const auto& meters = cycle_->CatalogueList.ConMeterNameList;
    const int index = *soft.meterIndex;
    w.ConMeterName = index >= 0 && static_cast<std::size_t>(index) < meters.size()
                         ? meters[static_cast<std::size_t>(index)]
                         : std::string();
  }
  cycle_->ConMeterName_Click();
  cycle_->ChangeTime_Change();
  return true;
}

void CommConnectWindow::OpenDatabase(int mode) {
  db_->OpenDatabase(mode, cycle_->Controls.StatusPanel[kDatabasePanel], [this] { UpdateCheck(); });
  if (endNow_) db_->Close();
}

void CommConnectWindow::UpdateCheck() {
  if (!HasNewerVersion(ProgramCopiesOf(folder_, db_->DbServer(), db_->DbUser()))) return;
  if (ShowMessage(kUpdateQuestion, protocol::MessageButtons::YesNo) != protocol::MessageAnswer::Yes) return;
  if (StartUpdater(folder_)) endNow_ = true;
  else ShowMessage(kUpdaterMissingMessage, protocol::MessageButtons::Ok);
}

void CommConnectWindow::LoadProtocolList() {
  if (!db_->IsOpen()) return;
  const auto entries = catalogue::ReadProtocolList(*db_);
  cycle_->ProtocolCodes.clear();
  cycle_->ProtocolNames.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    cycle_->ProtocolCodes.push_back(entries[i].code);
    cycle_->ProtocolNames.push_back(entries[i].name);
    // Rows beyond the option buttons are in the list only.
    if (i < optionCaptions_.size()) optionCaptions_[i] = entries[i].name;
  }
}

void CommConnectWindow::LoadDataTypes() {
  if (!db_->IsOpen()) return;
  dataTypeNames_ = catalogue::ReadDataTypeNames(*db_);
  cycle_->CatalogueList.ConDataTypeList.List = dataTypeNames_;
}

void CommConnectWindow::LoadGridLayout() {
  if (!db_->IsOpen()) return;
  const auto layout = catalogue::ReadParamGridLayout(*db_);
  if (layout.empty()) return;
  protocol::ParamGrid& grid = cycle_->State().Grid;
  protocol::RedrawPause pause(grid);
  grid.SetCols(static_cast<int>(layout.size()) + 1);
  grid.SetRow(0);
  for (const auto& column : layout) {
    grid.SetColWidth(column.column, column.widthTwips);
    grid.SetMergeCol(column.column, column.merge);
    grid.SetColAlignment(column.column, static_cast<protocol::CellAlignment>(column.alignment));
    grid.SetTextMatrix(0, column.column, column.heading);
  }
  ApplyColumnLayout(kParamGrid);
}

void CommConnectWindow::LoadHelpText() {
  std::ifstream in(folder_ / std::string(kHelpFileName), std::ios::binary);
  if (!in) return;  // the box keeps its design text
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  richTextBox1_->setPlainText(
      QText(protocol::codepage::ToUtf8(bytes)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

}  // namespace mainwindow
