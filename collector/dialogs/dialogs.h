// The library's windows: thin Qt views over the collector and the texts of
// views.h. Each takes what it edits by reference.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "collector.h"
#include "commtest.h"
#include "devicelibrary.h"
#include "views.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace trellan::gui {

QString FromGbk(const std::string& gbk);
QString FromUtf8(const std::string& utf8);
std::string ToGbk(const QString& text);
QString LibraryCaption();

// Port settings of one station's line; the port changes only on OK.
class PortPage : public QDialog {
 public:
  PortPage(PortSettings& port, QWidget* parent);
  void accept() override;

  QComboBox* PortCombo;
  QComboBox* BaudCombo;
  QComboBox* DataBitsCombo;
  QComboBox* ParityCombo;
  QComboBox* StopBitsCombo;
  QCheckBox* DtrDsr;
  QCheckBox* RtsCts;
  QCheckBox* XonXoff;
  QLineEdit* Interval;

 private:
  PortSettings& port_;
};

// Picks a template of the device list and a station number 1 to 9.
class MeterSelectDialog : public QDialog {
 public:
  MeterSelectDialog(int stationNumber, QWidget* parent);
  void accept() override;
  // The chosen template after OK; the caller owns it.
  std::unique_ptr<CMeter> TakeChosen();
  int StationNumber() const { return stationNumber_; }

  QListWidget* List;
  QLineEdit* NameEdit;
  QLineEdit* StationEdit;

 protected:
  // A device list that ended on an unreadable TYPE line is reported here.
  void showEvent(QShowEvent* event) override;

 private:
  DeviceLibrary library_;
  bool reported_ = false;
  CMeter* chosen_ = nullptr;
  int stationNumber_ = 1;
};

// Waits on a timer between the steps of an exchange: the window stays
// live, and its two action buttons rest until the exchange is over.
class CommTestDialog : public QDialog {
 public:
  explicit CommTestDialog(QWidget* parent);
  ~CommTestDialog() override;
  void accept() override;  // the communication check; the dialog stays open
  void SendControllerTypes();
  bool Busy() const { return run_ != nullptr; }

  QComboBox* BaudCombo;
  QComboBox* DataBitsCombo;
  QComboBox* ParityCombo;
  QComboBox* StopBitsCombo;
  QComboBox* PortCombo;
  QComboBox* ProtocolCombo;
  QLineEdit* AddressEdit;
  QLineEdit* RequestDisplay;
  QLineEdit* ReplyDisplay;
  QLabel* Status;
  QProgressBar* Progress;
  QPushButton* CheckButton;
  QPushButton* SetDeviceButton;
  // Called when a check or a send has finished and its status is shown.
  std::function<void()> Finished;

 private:
  void FinishCheck(bool answered, int address);
  void StartExchange(const std::string& request, int protocol, std::function<void(bool answered)> done);
  void OnWaitOver();
  void ShowStatus(const QString& text);
  void SetBusy(bool busy);

  SerialLine testPort_;
  std::unique_ptr<TestExchangeRun> run_;
  std::function<void(bool)> exchangeDone_;
  int exchangeProtocol_ = 0;
  int step_ = 0;
  bool setDeviceAllowed_ = false;
  QTimer* waitTimer_;
};

// The settings page: stations and meters in a tree, the values of the
// selected meter, address, collected marks, formula and comment. It edits
// a copy of the configuration (the host's calls go on meanwhile); the
// caller puts it back when the page ends, with OK or not.
class ConfigPage : public QDialog {
 public:
  ConfigPage(ConfigDraft& draft, QWidget* parent);
  void accept() override;

  void AddMeter();
  void DeleteMeter();
  void EditPort();
  void ToggleCollected();
  void ToggleFormula();
  // Adds a template to a station (the choice dialog's result).
  void AddMeterTo(std::unique_ptr<CMeter> meter, int stationNumber);

  QTreeWidget* Tree;
  QTreeWidget* ValueList;
  QLineEdit* AddressEdit;
  QLineEdit* CommentEdit;
  QLineEdit* Coef[4];
  QPushButton* ComputeButton;

  CStation* CurrentStation = nullptr;
  CMeter* CurrentMeter = nullptr;
  CMeterValue* CurrentValue = nullptr;

 private:
  void OnTreeSelection();
  void OnValueSelection();
  void OnAddressEdited(const QString& text);
  void OnCoefEdited(int index, const QString& text);
  void OnCoefFinished(int index);
  void RejectCoef(int index);
  double* CoefField(int index) const;
  void RefreshValueList();
  void ShowValueDetails();
  QTreeWidgetItem* StationItem(int stationNumber) const;

  ConfigDraft& draft_;
  QTreeWidgetItem* currentMeterItem_ = nullptr;
  int previousAddress_ = 0;
  bool filling_ = false;
};

// The modeless runtime view of one meter's values. It stays open until
// its own buttons close it or running collection stops; `station` is the
// meter's station, found with the meter under the collector's lock.
class ParamView : public QDialog {
 public:
  ParamView(Collector& collector, CStation& station, CMeter& meter);
  ~ParamView() override;
  void accept() override;  // Enter stops the refresh; the view stays open
  void reject() override;  // "退出"
  void Modify();
  void ShowAll();
  void Refresh();
  // Shows the configuration again after the settings page changed it (the
  // address, names, comments, collected marks); the refresh keeps its state.
  void Reload();

  QTreeWidget* List;
  QLineEdit* StatusEdit;
  QLineEdit* ValueEdit;
  QLineEdit* NameEdit;
  QPushButton* ModifyButton;
  QPushButton* ShowAllButton;
  QTimer* RefreshTimer;

 private:
  void FillList();
  void OnSelection();
  void Finish();

  Collector& collector_;
  ViewedMeter viewed_;
  QLineEdit* addressEdit_;
  CMeterValue* currentValue_ = nullptr;
};

// The meter's open view, if any; a view that closes releases itself.
ParamView* FindParamView(const CMeter& meter);
void ReleaseParamView(const ParamView* view);

}  // namespace trellan::gui
