/*
 * Shows a modeless window with a meter's parameters by name, code and value, and refreshes the
 * value column and the run status every 100 ms. Each row carries a raw CMeterValue pointer that
 * selection, refresh and modify read back. Picking a writable parameter enables the edit field and
 * button. Modify hands the value to the collector and closes the window. Finish and the destructor
 * both remove the view from the host's map.
 */
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "dialogs.h"

namespace trellan::gui {
namespace {

constexpr int kRefreshMs = 100;
constexpr char kWaiting[] = "通讯等待中......";

}  // namespace

ParamView::ParamView(Collector& collector, CStation& station, CMeter& meter)
    : QDialog(nullptr), collector_(collector), viewed_{station, meter} {
  setWindowTitle(FromGbk(meter.Name));
  List = new QTreeWidget;
  List->setRootIsDecorated(false);
  List->setHeaderLabels({QStringLiteral(" 仪   表   参   数   名   称"), QStringLiteral(" 地址"),
                         QStringLiteral(" 数    值")});
  StatusEdit = new QLineEdit;
  StatusEdit->setReadOnly(true);
  ValueEdit = new QLineEdit;
  NameEdit = new QLineEdit;
  NameEdit->setReadOnly(true);
  ModifyButton = new QPushButton(QStringLiteral("开始修改参数值(&S)"));
  ShowAllButton = new QPushButton(QStringLiteral("显示全部数据"));
  ShowAllButton->setCheckable(true);
  auto* quit = new QPushButton(QStringLiteral("退出"));
  auto* stationEdit = new QLineEdit(QString::number(station.StationNumber));
  addressEdit_ = new QLineEdit(QString::number(meter.BusAddress));
  stationEdit->setReadOnly(true);
  addressEdit_->setReadOnly(true);
  RefreshTimer = new QTimer(this);
  // Single-shot, because Refresh restarts it on each tick: stopping it once ends the refreshing,
  // and late ticks never queue up.
  RefreshTimer->setSingleShot(true);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("串口编号")), 0, 0);
  layout->addWidget(stationEdit, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("仪表地址")), 0, 2);
  layout->addWidget(addressEdit_, 0, 3);
  layout->addWidget(List, 1, 0, 1, 4);
  layout->addWidget(new QLabel(QStringLiteral("运行状况")), 2, 0);
  layout->addWidget(StatusEdit, 2, 1, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("参数名称")), 3, 0);
  layout->addWidget(NameEdit, 3, 1);
  layout->addWidget(new QLabel(QStringLiteral("修 改 值")), 3, 2);
  layout->addWidget(ValueEdit, 3, 3);
  layout->addWidget(ModifyButton, 4, 0, 1, 2);
  layout->addWidget(ShowAllButton, 4, 2);
  layout->addWidget(quit, 4, 3);

  connect(ModifyButton, &QPushButton::clicked, this, &ParamView::Modify);
  connect(ShowAllButton, &QPushButton::clicked, this, &ParamView::ShowAll);
  connect(quit, &QPushButton::clicked, this, &ParamView::reject);
  connect(RefreshTimer, &QTimer::timeout, this, &ParamView::Refresh);
  connect(List, &QTreeWidget::currentItemChanged, this, &ParamView::OnSelection);

  FillList();
  ValueEdit->setEnabled(false);
  ModifyButton->setEnabled(false);
  // Before the meter has ever answered, the status shows the waiting text instead of staying
  // empty.
  if (MeterNeverAnswered(viewed_)) StatusEdit->setText(QString::fromUtf8(kWaiting));
}

// This also covers deletion by the host; when the host has already dropped the entry, nothing is
// erased.
ParamView::~ParamView() { ReleaseParamView(this); }

void ParamView::FillList() {
  List->clear();
  // The rows depend on the toggle state of ShowAllButton, and rebuilding the list drops the
  // current row.
  for (CMeterValue* v : ParamViewValues(viewed_, ShowAllButton->isChecked())) {
    auto* item = new QTreeWidgetItem(QStringList{FromUtf8(ParamNameText(*v)), FromUtf8(ParamCodeText(*v)),
                                                 FromUtf8(ParamListValueText(viewed_, *v))});
    // The pointer is wrapped as void* so QVariant can hold it; it must outlive the row, which
    // FillList rebuilds.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(v)));
    List->addTopLevelItem(item);
  }
  // Every fill, including the one from Reload, starts refreshing again.
  RefreshTimer->start(kRefreshMs);
}

void ParamView::Refresh() {
  RefreshTimer->start(kRefreshMs);
  const std::string status = collector_.Shared.Status.Text();
  // An empty shared status falls back to the waiting text.
  StatusEdit->setText(status.empty() ? QString::fromUtf8(kWaiting) : FromUtf8(status));
  for (int i = 0; i < List->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = List->topLevelItem(i);
    auto* v = static_cast<CMeterValue*>(item->data(0, Qt::UserRole).value<void*>());
    item->setText(2, FromUtf8(ParamRefreshText(viewed_, *v)));
  }
}

void ParamView::OnSelection() {
  QTreeWidgetItem* item = List->currentItem();
  currentValue_ = item ? static_cast<CMeterValue*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
  if (currentValue_ == nullptr) return;
  NameEdit->setText(FromGbk(currentValue_->Name));
  // 'g' with 15 digits shows, for example, 12345.678 unchanged and 0.5 as "0.5".
  ValueEdit->setText(QString::number(ParamCurrentValue(viewed_, *currentValue_), 'g', 15));
  const bool writable = ParamWritable(viewed_, *currentValue_);
  ValueEdit->setEnabled(writable);
  ModifyButton->setEnabled(writable);
}

void ParamView::Modify() {
  bool ok = false;
  const double value = ValueEdit->text().trimmed().toDouble(&ok);
  // Unreadable text or no current row gives a null target, and ModifyValue is still called with
  // it.
  CMeterValue* target = ok && List->currentItem() != nullptr ? currentValue_ : nullptr;
  // For example, 12.5 shows as "12.5000*" until the window closes.
  if (target != nullptr) List->currentItem()->setText(2, QString::asprintf("%.4f*", value));
  collector_.ModifyValue(viewed_.Meter, target, value);
  Finish();
}

void ParamView::ShowAll() {
  RestartMeterReading(viewed_);
  FillList();
}

void ParamView::Reload() {
  const bool refreshing = RefreshTimer->isActive();
  addressEdit_->setText(QString::number(viewed_.Meter.BusAddress));
  FillList();
  // FillList always starts the timer, so a view whose refreshing had stopped is stopped again.
  if (!refreshing) RefreshTimer->stop();
}

// Only stops refreshing; the window stays open and registered.
void ParamView::accept() { RefreshTimer->stop(); }

void ParamView::reject() {
  RefreshTimer->stop();
  Finish();
}

void ParamView::Finish() {
  ReleaseParamView(this);
  hide();
  // deleteLater rather than delete, because Finish runs inside the view's own button and timer
  // slots.
  deleteLater();
}

}  // namespace trellan::gui
