/*
 * Shows a modal list of every meter template read from the device library file, in which the user
 * picks one, sees its name and enters a station number from 1 to 9. Each list row keeps its index
 * into library_.Templates, and the selection handler turns that index back into chosen_. accept
 * checks the station number before the dialog closes. TakeChosen then moves the picked template
 * out of the library to the caller. When the library's type could not be read, showEvent queues
 * one warning.
 */
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "dialogs.h"
#include "widgets.h"

namespace trellan::gui {

MeterSelectDialog::MeterSelectDialog(int stationNumber, QWidget* parent)
    : QDialog(parent), stationNumber_(stationNumber) {
  setWindowTitle(QStringLiteral("仪表选择"));
  List = new QListWidget;
  NameEdit = new QLineEdit;
  // The field starts with the caller's number; stationNumber_ takes a new value only when accept
  // finds the text valid.
  StationEdit = new QLineEdit(QString::number(stationNumber));
  auto* buttons =
      MakeOkCancel(this, QStringLiteral("确  定  选  择 (&O)"), QStringLiteral("取   消  选  择"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("仪表名称")), 0, 0);
  layout->addWidget(NameEdit, 0, 1);
  layout->addWidget(List, 1, 0, 1, 2);
  auto* stationLabel = new QLabel(QStringLiteral("串口选择(&S)"));
  stationLabel->setBuddy(StationEdit);  // Alt+S goes to the station number
  layout->addWidget(stationLabel, 2, 0);
  layout->addWidget(StationEdit, 2, 1);
  layout->addWidget(buttons, 3, 0, 1, 2);

  library_ = ReadDeviceLibraryFile(DeviceLibraryPath());
  for (std::size_t i = 0; i < library_.Templates.size(); ++i) {
    auto* item = new QListWidgetItem(FromGbk(MeterDisplayName(*library_.Templates[i], 0)), List);
    // The row keeps the template's position in library_.Templates, so a pick finds its template
    // without matching names.
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
  }
  // A template is chosen only by a pick: focus alone makes a row current
  // without selecting it.
  connect(List, &QListWidget::itemSelectionChanged, this, [this] {
    const auto picked = List->selectedItems();
    // chosen_ points into library_ and stays valid only while the template is still there.
    chosen_ = picked.isEmpty()
                  ? nullptr
                  : library_.Templates[static_cast<std::size_t>(picked.front()->data(Qt::UserRole).toULongLong())].get();
    NameEdit->setText(chosen_ ? FromGbk(chosen_->Name) : QString());
  });
  connect(List, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  List->setFocus();
}

void MeterSelectDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // reported_ keeps the warning to one time, even though showEvent runs each time the dialog is
  // shown.
  if (!library_.TypeUnreadable || reported_) return;
  reported_ = true;
  // Once the dialog stands over its page, so that the message opens over it.
  QMetaObject::invokeMethod(
      this,
      [this] { QMessageBox::warning(this, LibraryCaption(), QString::fromUtf8(kDeviceListErrorMessage.data())); },
      Qt::QueuedConnection);
}

void MeterSelectDialog::accept() {
  bool ok = false;
  const int number = StationEdit->text().trimmed().toInt(&ok);
  // Text such as "0", "10" or "x" is refused, and the dialog stays open with focus on the station
  // field.
  if (!ok || number < 1 || number > 9) {
    QMessageBox::warning(this, LibraryCaption(), QStringLiteral("请输入一个介于 1 和 9 之间的整数。"));
    StationEdit->setFocus();
    return;
  }
  stationNumber_ = number;
  QDialog::accept();
}

// Returns nullptr when nothing was picked. A second call also returns nullptr, because the first
// call cleared chosen_.
std::unique_ptr<CMeter> MeterSelectDialog::TakeChosen() {
  auto& templates = library_.Templates;
  for (auto it = templates.begin(); it != templates.end(); ++it) {
    if (it->get() != chosen_) continue;
    auto meter = std::move(*it);
    templates.erase(it);
    chosen_ = nullptr;
    return meter;
  }
  return nullptr;
}

}  // namespace trellan::gui
