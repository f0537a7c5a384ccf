/*
 * Edits a ConfigDraft in a settings dialog: a tree of stations and their meters, and a list of the
 * selected meter's values with collected marks, attributes and comments, plus the meter's bus
 * address and each value's four formula coefficients. Each item holds a raw pointer to the draft
 * object it shows. The Current* pointers follow the selection through OnTreeSelection and
 * OnValueSelection. Edits go into the draft as they are typed, and OK only drops empty stations.
 * filling_ marks changes the code makes itself, so the item handlers do not treat them as clicks.
 */
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTreeWidget>
#include <cstdlib>

#include "dialogs.h"
#include "views.h"

namespace trellan::gui {
namespace {

// Column 0 of each item holds an untyped pointer under this role: a CStation for top-level tree
// items, a CMeter for their children and a CMeterValue for value list items.
constexpr int kDataRole = Qt::UserRole;

template <typename T>
T* ItemData(const QTreeWidgetItem* item) {
  // The cast is unchecked, so callers must ask for the type stored for that kind of item; a null
  // item gives null.
  return item ? static_cast<T*>(item->data(0, kDataRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* NewItem(const QString& text, void* data) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, kDataRole, QVariant::fromValue(data));
  return item;
}

constexpr char kNotANumber[] = "请输入一个数字。";
constexpr char kNotAnInteger[] = "请输入一个整数。";

// A double typed in an edit; an empty edit reads as 0.
bool ReadDouble(const QString& text, double& value) {
  if (text.trimmed().isEmpty()) {
    value = 0;
    return true;
  }
  bool ok = false;
  // Surrounding blanks are ignored; text such as "1,5" or "2x" fails.
  value = text.trimmed().toDouble(&ok);
  return ok;
}

// A text on its way to a number ("-", "1e") is no mistake yet.
bool CouldBecomeNumber(const QString& text) {
  // Matches empty text and any start of a decimal number with an optional exponent: "-", "." and
  // "1e-" match, but "--1" and "1e5x" do not.
  static const QRegularExpression partial(QStringLiteral("^\\s*[+-]?\\d*\\.?\\d*([eE][+-]?\\d*)?\\s*$"));
  return partial.match(text).hasMatch();
}

}  // namespace

ConfigPage::ConfigPage(ConfigDraft& draft, QWidget* parent) : QDialog(parent), draft_(draft) {
  setWindowTitle(QStringLiteral("通信控制器设置 V 09.03.23"));
  Tree = new QTreeWidget;
  Tree->setHeaderHidden(true);
  ValueList = new QTreeWidget;
  ValueList->setRootIsDecorated(false);
  ValueList->setHeaderLabels({QStringLiteral("   仪      表      参      数"), QStringLiteral(" 参数属性"),
                              QStringLiteral("注  释")});
  AddressEdit = new QLineEdit;
  CommentEdit = new QLineEdit;
  ComputeButton = new QPushButton(QStringLiteral("计 算(&U)"));
  ComputeButton->setCheckable(true);
  auto* add = new QPushButton(QStringLiteral("增加(&I)"));
  auto* remove = new QPushButton(QStringLiteral("删除(&E)"));
  auto* test = new QPushButton(QStringLiteral("通讯测试(&T)"));
  auto* port = new QPushButton(QStringLiteral("串口设置(&S)"));
  auto* ok = new QPushButton(QStringLiteral("确  定(&O)"));
  ok->setDefault(true);

  auto* compute = new QGroupBox(QStringLiteral("数据计算"));
  auto* computeGrid = new QGridLayout(compute);
  computeGrid->addWidget(ComputeButton, 0, 0);
  computeGrid->addWidget(new QLabel(QStringLiteral("A·x + B·√(C·x) + D")), 0, 1, 1, 3);
  const char* letters[4] = {"&A", "&B", "&C", "&D"};
  for (int i = 0; i < 4; ++i) {
    Coef[i] = new QLineEdit(QStringLiteral("0"));
    auto* label = new QLabel(QString::fromUtf8(letters[i]));
    label->setBuddy(Coef[i]);
    // The four edits sit in two rows of two: index 1 takes row 1, columns 2 and 3, and index 2
    // takes row 2, columns 0 and 1.
    computeGrid->addWidget(label, 1 + i / 2, (i % 2) * 2);
    computeGrid->addWidget(Coef[i], 1 + i / 2, (i % 2) * 2 + 1);
    // textEdited fires only on typing and not on setText, so displaying a value never writes it
    // back.
    connect(Coef[i], &QLineEdit::textEdited, this, [this, i](const QString& text) { OnCoefEdited(i, text); });
    connect(Coef[i], &QLineEdit::editingFinished, this, [this, i] { OnCoefFinished(i); });
  }
  auto* commentLabel = new QLabel(QStringLiteral("注释内容(&N)："));
  commentLabel->setBuddy(CommentEdit);
  computeGrid->addWidget(commentLabel, 3, 0);
  computeGrid->addWidget(CommentEdit, 3, 1, 1, 3);

  auto* addressLabel = new QLabel(QStringLiteral("地址(&R)"));
  addressLabel->setBuddy(AddressEdit);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("设备列表")), 0, 0);
  layout->addWidget(Tree, 1, 0, 4, 1);
  layout->addWidget(addressLabel, 0, 1);
  layout->addWidget(AddressEdit, 0, 2);
  layout->addWidget(add, 0, 3);
  layout->addWidget(remove, 0, 4);
  layout->addWidget(ValueList, 1, 1, 1, 4);
  layout->addWidget(compute, 2, 1, 1, 4);
  layout->addWidget(test, 3, 1);
  layout->addWidget(port, 3, 2);
  layout->addWidget(ok, 3, 4);

  connect(add, &QPushButton::clicked, this, &ConfigPage::AddMeter);
  connect(remove, &QPushButton::clicked, this, &ConfigPage::DeleteMeter);
  connect(port, &QPushButton::clicked, this, &ConfigPage::EditPort);
  connect(ok, &QPushButton::clicked, this, &ConfigPage::accept);
  connect(test, &QPushButton::clicked, this, [this] {
    CommTestDialog dialog(this);
    dialog.exec();
  });
  connect(ComputeButton, &QPushButton::clicked, this, &ConfigPage::ToggleFormula);
  connect(Tree, &QTreeWidget::currentItemChanged, this, &ConfigPage::OnTreeSelection);
  connect(ValueList, &QTreeWidget::currentItemChanged, this, &ConfigPage::OnValueSelection);
  connect(ValueList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    // A click on the state box flips the collected mark.
    if (filling_) return;
    auto* value = ItemData<CMeterValue>(item);
    const bool ticked = item->checkState(0) == Qt::Checked;
    // Only a tick that disagrees with the flag counts as a click. The row is made current first
    // because ToggleCollected acts on CurrentValue, which the selection handler sets.
    if (value != nullptr && ticked != ((value->ValueFlags & kCollected) != 0)) {
      ValueList->setCurrentItem(item);
      ToggleCollected();
    }
  });
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), ValueList, nullptr, nullptr, Qt::WidgetShortcut);
  connect(space, &QShortcut::activated, this, &ConfigPage::ToggleCollected);
  connect(AddressEdit, &QLineEdit::textEdited, this, &ConfigPage::OnAddressEdited);
  // When address editing ends, the list is rebuilt, which clears the selected value and rereads
  // the address from the meter.
  connect(AddressEdit, &QLineEdit::editingFinished, this, &ConfigPage::RefreshValueList);
  connect(CommentEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (CurrentValue == nullptr) return;
    // Each keystroke stores the comment in the value as GBK bytes and updates the comment column.
    CurrentValue->Comment = ToGbk(text);
    if (auto* item = ValueList->currentItem()) item->setText(2, text);
  });

  for (auto& s : draft_.Stations) {
    auto* stationItem = NewItem(FromUtf8(StationItemText(*s)), s.get());
    Tree->addTopLevelItem(stationItem);
    for (auto& m : s->Meters) stationItem->addChild(NewItem(FromUtf8(MeterItemText(*m)), m.get()));
  }
  Tree->sortItems(0, Qt::AscendingOrder);
  Tree->expandAll();
  // No meter is selected yet, so this empties the value list and disables the value controls.
  RefreshValueList();
}

QTreeWidgetItem* ConfigPage::StationItem(int stationNumber) const {
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) {
    auto* item = Tree->topLevelItem(i);
    // Each top-level item is taken to hold a station; a number with no tree item gives null.
    if (ItemData<CStation>(item)->StationNumber == stationNumber) return item;
  }
  return nullptr;
}

void ConfigPage::OnTreeSelection() {
  QTreeWidgetItem* item = Tree->currentItem();
  // No item or a station item selects that station, or none, and no meter; a meter item selects
  // its station and itself.
  if (item == nullptr || item->parent() == nullptr) {
    CurrentStation = ItemData<CStation>(item);
    CurrentMeter = nullptr;
    currentMeterItem_ = nullptr;
  } else {
    CurrentStation = ItemData<CStation>(item->parent());
    CurrentMeter = ItemData<CMeter>(item);
    currentMeterItem_ = item;
  }
  CurrentValue = nullptr;
  RefreshValueList();
}

void ConfigPage::RefreshValueList() {
  // Clearing and filling the list fire both item signals; filling_ makes their handlers ignore
  // them.
  filling_ = true;
  AddressEdit->setEnabled(CurrentMeter != nullptr);
  ValueList->clear();
  CurrentValue = nullptr;
  if (CurrentMeter != nullptr) {
    for (auto& v : CurrentMeter->Values) {
      auto* item = NewItem(FromGbk(v->Name), v.get());
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, (v->ValueFlags & kCollected) ? Qt::Checked : Qt::Unchecked);
      item->setText(1, FromUtf8(AttributeText(v->ValueFlags)));
      item->setText(2, FromGbk(v->Comment));
      ValueList->addTopLevelItem(item);
    }
    // The address a rejected edit falls back to.
    previousAddress_ = CurrentMeter->BusAddress;
    AddressEdit->setText(QString::number(CurrentMeter->BusAddress));
  }
  filling_ = false;
  ShowValueDetails();
}

void ConfigPage::OnValueSelection() {
  if (filling_) return;
  CurrentValue = ItemData<CMeterValue>(ValueList->currentItem());
  ShowValueDetails();
}

void ConfigPage::ShowValueDetails() {
  const CMeterValue* v = CurrentValue;
  const double coefs[4] = {v ? v->CoefA : 0, v ? v->CoefB : 0, v ? v->CoefC : 0, v ? v->CoefD : 0};
  const bool formula = v != nullptr && (v->ValueFlags & kFormula);
  for (int i = 0; i < 4; ++i) {
    Coef[i]->setText(QString::number(coefs[i], 'g', 15));
    // Coefficients can be typed only while the value's formula flag is set.
    Coef[i]->setEnabled(formula);
  }
  CommentEdit->setText(v ? FromGbk(v->Comment) : QString());
  CommentEdit->setEnabled(v != nullptr);
  ComputeButton->setEnabled(v != nullptr);
  // The button toggles itself when clicked; this keeps its state equal to the flag.
  ComputeButton->setChecked(formula);
}

void ConfigPage::ToggleCollected() {
  if (CurrentValue == nullptr) return;
  CurrentValue->ValueFlags ^= kCollected;
  // The tick is set under filling_, so the itemChanged handler does not flip the flag back.
  filling_ = true;
  if (auto* item = ValueList->currentItem())
    item->setCheckState(0, (CurrentValue->ValueFlags & kCollected) ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
}

void ConfigPage::ToggleFormula() {
  if (CurrentValue == nullptr) return;
  CurrentValue->ValueFlags ^= kFormula;
  ShowValueDetails();
  if (auto* item = ValueList->currentItem()) item->setText(1, FromUtf8(AttributeText(CurrentValue->ValueFlags)));
}

void ConfigPage::OnAddressEdited(const QString& text) {
  int address = 0;
  if (!text.trimmed().isEmpty()) {
    bool ok = false;
    address = text.trimmed().toInt(&ok);
    if (!ok) {
      // A non-integer restores the last accepted address with at least two digits, so 5 shows as
      // "05", and the meter keeps its address. An empty edit counts as 0.
      AddressEdit->setText(QString::asprintf("%02d", previousAddress_));
      QMessageBox::warning(this, LibraryCaption(), QString::fromUtf8(kNotAnInteger));
      return;
    }
  }
  // No range is checked; the meter's tree text is rebuilt so it shows the new address at once.
  previousAddress_ = address;
  if (CurrentMeter == nullptr) return;
  CurrentMeter->BusAddress = address;
  if (currentMeterItem_ != nullptr) currentMeterItem_->setText(0, FromUtf8(MeterItemText(*CurrentMeter)));
}

double* ConfigPage::CoefField(int index) const {
  if (CurrentValue == nullptr) return nullptr;
  double* fields[4] = {&CurrentValue->CoefA, &CurrentValue->CoefB, &CurrentValue->CoefC, &CurrentValue->CoefD};
  return fields[index];
}

void ConfigPage::OnCoefEdited(int index, const QString& text) {
  double value = 0;
  double* field = CoefField(index);
  if (field == nullptr) return;
  // A parsed value is stored at once, so "1e3" stores 1000. A partial text such as "1e" keeps the
  // stored value and waits for more typing; any other text is rejected.
  if (ReadDouble(text, value)) {
    *field = value;
  } else if (!CouldBecomeNumber(text)) {
    RejectCoef(index);
  }
}

void ConfigPage::OnCoefFinished(int index) {
  double value = 0;
  // Text still partial when editing ends, such as "-", fails to parse and is rejected. An empty
  // edit had already stored 0 while it was typed.
  if (CoefField(index) != nullptr && !ReadDouble(Coef[index]->text(), value)) RejectCoef(index);
}

void ConfigPage::RejectCoef(int index) {
  // The edit shows again what the value holds, which did not change.
  Coef[index]->setText(QString::number(*CoefField(index), 'g', 15));
  QMessageBox::warning(this, LibraryCaption(), QString::fromUtf8(kNotANumber));
  Coef[index]->setFocus();
}

void ConfigPage::AddMeter() {
  MeterSelectDialog dialog(CurrentStation ? CurrentStation->StationNumber : 1, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (auto meter = dialog.TakeChosen()) AddMeterTo(std::move(meter), dialog.StationNumber());
}

void ConfigPage::AddMeterTo(std::unique_ptr<CMeter> meter, int stationNumber) {
  bool created = false;
  CStation& station = draft_.FindOrAddStation(stationNumber, &created);
  // A station the draft already had is looked up in the tree by number; a new station, or one
  // without an item, gets a new top-level item.
  QTreeWidgetItem* stationItem = created ? nullptr : StationItem(stationNumber);
  if (stationItem == nullptr) {
    stationItem = NewItem(FromUtf8(StationItemText(station)), &station);
    Tree->addTopLevelItem(stationItem);
  }
  CMeter& added = station.AddMeter(std::move(meter));
  auto* item = NewItem(FromUtf8(MeterItemText(added)), &added);
  stationItem->addChild(item);
  Tree->sortItems(0, Qt::AscendingOrder);
  stationItem->setExpanded(true);
  // Making the new meter current runs OnTreeSelection, which lists its values.
  Tree->setCurrentItem(item);
}

void ConfigPage::DeleteMeter() {
  if (currentMeterItem_ == nullptr || CurrentStation == nullptr) return;
  QTreeWidgetItem* item = currentMeterItem_;
  CMeter* meter = CurrentMeter;
  CStation* station = CurrentStation;
  // The Current* pointers are cleared before the item goes, so the selection change the deletion
  // fires cannot reach the meter about to be destroyed.
  currentMeterItem_ = nullptr;
  CurrentMeter = nullptr;
  CurrentValue = nullptr;
  delete item;  // moves the selection, which refreshes the list
  // The meter is dropped only after its item is gone, so no item points to a destroyed meter.
  draft_.DeleteMeter(*station, meter);
  // Syncs the Current* pointers and the value list with whatever item is current after the
  // deletion.
  OnTreeSelection();
}

void ConfigPage::EditPort() {
  if (CurrentStation == nullptr) {
    QMessageBox::warning(this, LibraryCaption(), QStringLiteral("请增加采集站后再配置端口！"));
    return;
  }
  PortPage page(CurrentStation->Port.Settings, this);
  page.exec();
}

void ConfigPage::accept() {
  // Stations left without meters are removed from the draft before the page closes.
  draft_.RemoveEmptyStations();
  QDialog::accept();
}

}  // namespace trellan::gui
