// The settings page and the port page on the offscreen platform.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive.h"
#include "builders.h"
#include "commtest.h"
#include "dialogs.h"
#include "gui.h"
#include "hostside.h"
#include "librarywindows.h"
#include "serialpeer.h"

using namespace trellan;
using trellantest::MakeMeter;
using trellantest::MakeStation;
using trellantest::OpenView;

TEST(PortPage, ShowsTheDefaultsAndChangesThePortOnlyOnOk) {
  PortSettings port;
  {
    gui::PortPage page(port, nullptr);
    EXPECT_EQ(page.PortCombo->currentText(), "COM2");
    EXPECT_EQ(page.BaudCombo->currentText(), "9600");
    EXPECT_EQ(page.DataBitsCombo->currentText(), "8");
    EXPECT_EQ(page.ParityCombo->currentText(), "无校验");
    EXPECT_EQ(page.StopBitsCombo->currentText(), "1位停止位");
    EXPECT_EQ(page.Interval->text(), "50");
    page.ParityCombo->setCurrentText("符号校验");
    page.Interval->setText("5000");
    page.reject();
  }
  EXPECT_EQ(port.ParityIndex, 0);
  gui::PortPage page(port, nullptr);
  page.ParityCombo->setCurrentText("符号校验");
  page.XonXoff->setChecked(true);
  page.Interval->setText("5000");
  page.accept();
  EXPECT_EQ(page.result(), QDialog::Accepted);
  EXPECT_EQ(port.ParityIndex, 3);
  EXPECT_EQ(port.XonXoff, 1);
  EXPECT_EQ(port.SendIntervalMs, 5000);
}

TEST(ConfigPage, AddsAMeterToANewStationEditsItAndDropsEmptyStationsOnOk) {
  Collector collector;
  for (int number : {5, 1}) {
    collector.Stations.push_back(MakeStation(number));
    collector.Stations.back()->AddMeter(MakeMeter(0, 2, {{0x2010, 0x41}}, "OLD"));
  }
  ConfigDraft draft = collector.TakeDraft();
  gui::ConfigPage page(draft, nullptr);
  page.AddMeterTo(MakeMeter(0, 0, {{0x2010, 0x41}, {0x2011, 0x42}}, "NEW"), 3);
  ASSERT_EQ(page.Tree->topLevelItemCount(), 3);
  EXPECT_EQ(page.Tree->topLevelItem(0)->text(0), "串口编号01");
  EXPECT_EQ(page.Tree->topLevelItem(1)->text(0), "串口编号03");
  EXPECT_EQ(page.Tree->topLevelItem(2)->text(0), "串口编号05");
  ASSERT_NE(page.CurrentMeter, nullptr);
  EXPECT_EQ(page.Tree->currentItem()->text(0), "NEW(00)");
  EXPECT_EQ(page.ValueList->topLevelItemCount(), 2);

  page.AddressEdit->clear();
  QTest::keyClicks(page.AddressEdit, "12");
  EXPECT_EQ(page.CurrentMeter->BusAddress, 12);
  EXPECT_EQ(page.Tree->currentItem()->text(0), "NEW(12)");

  page.ValueList->setCurrentItem(page.ValueList->topLevelItem(0));
  EXPECT_FALSE(page.Coef[0]->isEnabled());
  page.ComputeButton->click();
  EXPECT_TRUE(page.Coef[0]->isEnabled());
  EXPECT_EQ(page.ValueList->topLevelItem(0)->text(1), " 可读写 带数值计算 ");
  QTest::keyClicks(page.Coef[1], "2.5");
  EXPECT_EQ(page.CurrentValue->CoefB, 2.5);

  page.DeleteMeter();
  EXPECT_EQ(draft.Stations.size(), 3u);  // the empty station stays until OK
  page.accept();
  EXPECT_EQ(draft.Stations.size(), 2u);
  ASSERT_TRUE(collector.ApplyDraft(draft));
  ASSERT_EQ(collector.Stations.size(), 2u);
  EXPECT_EQ(collector.Stations[0]->StationNumber, 5);
  EXPECT_EQ(collector.Stations[1]->StationNumber, 1);
}

namespace {

// The library's files live in a folder of this test's own.
class LibraryFolder {
 public:
  LibraryFolder() {
    qputenv("TRELLAN_HOME", dir_.path().toUtf8());
    std::filesystem::create_directories(Path("support"));
  }
  ~LibraryFolder() { qunsetenv("TRELLAN_HOME"); }
  std::string Path(const std::string& relative) const { return dir_.path().toStdString() + "/" + relative; }
  void Write(const std::string& relative, const std::string& text) const {
    std::ofstream(Path(relative), std::ios::binary) << text;
  }

 private:
  QTemporaryDir dir_;
};

// Answers the next modal message box as soon as it shows and keeps its text.
class MessageBoxCloser {
 public:
  MessageBoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text_ = box->text();
        box->accept();
      }
    });
    timer_.start(10);
  }
  QString Text() const { return text_; }

 private:
  QTimer timer_;
  QString text_;
};

// A meter at the far end of a pseudo-terminal: each request that ends in CR
// is recorded and answered with the next scripted reply, or with silence
// when none is left.
class ScriptedMeter {
 public:
  explicit ScriptedMeter(std::deque<std::string> replies)
      : replies_(std::move(replies)), thread_([this] { Serve(); }) {}
  ~ScriptedMeter() {
    stop_ = true;
    thread_.join();
  }
  const std::string& DevicePath() const { return pty_.SlavePath(); }
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    std::string pending;
    pollfd fd{pty_.MasterFd(), POLLIN, 0};
    while (!stop_) {
      if (poll(&fd, 1, 20) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.append(buffer, static_cast<std::size_t>(n));
      if (pending.back() != '\r') continue;
      std::lock_guard lock(mutex_);
      requests_.push_back(pending);
      pending.clear();
      if (replies_.empty()) continue;
      pty_.Write(protocol::Bytes(replies_.front().begin(), replies_.front().end()));
      replies_.pop_front();
    }
  }

  testsupport::PtyPair pty_;
  mutable std::mutex mutex_;
  std::deque<std::string> replies_;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Starts an exchange of the test dialog and runs the event loop until it
// has finished; the dialog waits on timers, never by sleeping.
void RunUntilFinished(gui::CommTestDialog& dialog, const std::function<void()>& start) {
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  dialog.Finished = [&] { loop.quit(); };
  start();
  if (dialog.Busy()) {
    limit.start(30000);
    loop.exec();
  }
  dialog.Finished = nullptr;
  EXPECT_FALSE(dialog.Busy());
}

}  // namespace

TEST(ConfigPage, ANonNumberGetsTheStandardMessageAndChangesNothing) {
  Collector collector;
  collector.Stations.push_back(MakeStation(1));
  collector.Stations[0]->AddMeter(MakeMeter(0, 2, {{0x2010, 0x41 | kFormula}}, "M"));
  ConfigDraft draft = collector.TakeDraft();
  gui::ConfigPage page(draft, nullptr);
  page.Tree->setCurrentItem(page.Tree->topLevelItem(0)->child(0));
  page.ValueList->setCurrentItem(page.ValueList->topLevelItem(0));
  CMeterValue& value = *draft.Stations[0]->Meters[0]->Values[0];
  value.CoefB = 2.5;
  page.Coef[1]->setText("2.5");
  {
    MessageBoxCloser closer;
    QTest::keyClicks(page.Coef[1], "x");
    EXPECT_EQ(closer.Text(), "请输入一个数字。");
  }
  EXPECT_EQ(value.CoefB, 2.5);
  EXPECT_EQ(page.Coef[1]->text(), "2.5");
  // A number on its way ("-" before "-3") is no mistake.
  page.Coef[1]->clear();
  QTest::keyClicks(page.Coef[1], "-3");
  EXPECT_EQ(value.CoefB, -3);
  {
    MessageBoxCloser closer;
    QTest::keyClicks(page.AddressEdit, "q");
    EXPECT_EQ(closer.Text(), "请输入一个整数。");
  }
  EXPECT_EQ(page.AddressEdit->text(), "02");
  EXPECT_EQ(draft.Stations[0]->Meters[0]->BusAddress, 2);
}

TEST(MeterSelect, ListsTheTemplatesAndHandsOverThePickedOneOnAValidStation) {
  LibraryFolder folder;
  folder.Write("support/QM.dev",
               "DEVICE flow\r\nTYPE 0\r\n1 a 2010 0 RW 0 9\r\nEND\r\n"
               "DEVICE heat\r\nTYPE 303\r\n1 b 4016 0 D\r\n2 c 0003 0 S\r\nEND\r\nDEVICE END\r\n");
  gui::MeterSelectDialog dialog(4, nullptr);
  EXPECT_EQ(dialog.StationEdit->text(), "4");
  ASSERT_EQ(dialog.List->count(), 2);
  EXPECT_EQ(dialog.List->item(0)->text(), "FLOW(00-00)");
  EXPECT_EQ(dialog.List->item(1)->text(), "HEAT(00-00)");

  dialog.List->setCurrentRow(1);
  EXPECT_EQ(dialog.NameEdit->text(), "HEAT");
  dialog.StationEdit->setText("12");
  {
    MessageBoxCloser closer;
    dialog.accept();
    EXPECT_EQ(closer.Text(), "请输入一个介于 1 和 9 之间的整数。");
  }
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  dialog.StationEdit->setText("3");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.StationNumber(), 3);
  const auto meter = dialog.TakeChosen();
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->Name, "HEAT");
  EXPECT_EQ(meter->DeviceType, 303);
  ASSERT_EQ(meter->Values.size(), 2u);
  EXPECT_EQ(meter->Values[0]->ValueFlags, 0x42);
  EXPECT_EQ(dialog.TakeChosen(), nullptr);  // handed over once
}

TEST(MeterSelect, ARowMadeCurrentWithoutAPickChoosesNothing) {
  LibraryFolder folder;
  folder.Write("support/QM.dev", "DEVICE flow\r\nTYPE 0\r\n1 a 2010 0 RW 0 9\r\nEND\r\n");
  gui::MeterSelectDialog dialog(1, nullptr);
  ASSERT_EQ(dialog.List->count(), 1);
  dialog.List->setCurrentRow(0, QItemSelectionModel::NoUpdate);  // what focus alone does
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.TakeChosen(), nullptr);
}

TEST(MeterSelect, TheStationLabelLeadsToTheStationNumber) {
  LibraryFolder folder;
  gui::MeterSelectDialog dialog(1, nullptr);
  const auto labels = dialog.findChildren<QLabel*>();
  const auto found = std::find_if(labels.begin(), labels.end(),
                                  [](const QLabel* l) { return l->text() == "串口选择(&S)"; });
  ASSERT_NE(found, labels.end());
  // With a buddy the "&" marks Alt+S rather than showing as a character.
  EXPECT_EQ((*found)->buddy(), dialog.StationEdit);
}

// An unreadable device list is reported over the choice dialog, which
// stands over its page, not at the corner of the screen.
TEST(MeterSelect, TheDeviceListErrorOpensOverItsPage) {
  LibraryFolder folder;
  folder.Write("support/QM.dev", "DEVICE flow\r\nTYPE x\r\n");
  QDialog page;
  page.setGeometry(400, 350, 380, 400);  // away from the corner, on the 800 x 800 offscreen screen
  page.show();
  QString text;
  QPoint boxCenter;
  QEventLoop loop;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      boxCenter = box->frameGeometry().center();
      box->accept();
      loop.quit();
    }
  });
  watch.start(10);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  gui::MeterSelectDialog dialog(1, &page);
  dialog.show();
  if (text.isEmpty()) loop.exec();
  EXPECT_EQ(text, "Error read QM.DEV file");
  EXPECT_TRUE(dialog.frameGeometry().contains(boxCenter)) << boxCenter.x() << "," << boxCenter.y();
  EXPECT_TRUE(page.frameGeometry().contains(boxCenter));
}

TEST(ParamView, ListsRefreshesAndQueuesTheModifiedValueThenCloses) {
  Collector collector;
  collector.Stations.push_back(MakeStation(1));
  CMeter& meter = collector.Stations[0]->AddMeter(
      MakeMeter(0, 5, {{0x0003, 0xF0, 0, "k"}, {0x2010, 0x41, 0, "set"}, {0x2011, 0x42, 0, "flow"}, {0x2012, 0x02}},
                "T1"));
  CStation& station = *collector.Stations[0];
  ASSERT_EQ(gui::OpenParamView(collector, station, meter), 1);
  QPointer<gui::ParamView> view = gui::FindParamView(meter);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(gui::OpenParamView(collector, station, meter), 1);
  EXPECT_EQ(gui::FindParamView(meter), view.data());  // one view per meter

  EXPECT_EQ(view->windowTitle(), "T1");
  EXPECT_EQ(view->StatusEdit->text(), "通讯等待中......");
  ASSERT_EQ(view->List->topLevelItemCount(), 3);
  EXPECT_EQ(view->List->topLevelItem(0)->text(1), "0003");
  EXPECT_EQ(view->List->topLevelItem(0)->text(2), "3.0000*");
  EXPECT_EQ(view->List->topLevelItem(1)->text(1), "2010");
  EXPECT_FALSE(view->ModifyButton->isEnabled());

  view->accept();  // Enter stops the refresh
  EXPECT_FALSE(view->RefreshTimer->isActive());
  view->ShowAllButton->click();
  EXPECT_EQ(view->List->topLevelItemCount(), 4);
  EXPECT_TRUE(view->RefreshTimer->isActive());

  meter.Values[2]->CurrentValue = 123456.789;
  collector.Shared.Status.Set("01 - 05 Velmora正常");
  view->Refresh();
  EXPECT_EQ(view->StatusEdit->text(), "01 - 05 Velmora正常");
  EXPECT_EQ(view->List->topLevelItem(2)->text(2), "123457");

  view->List->setCurrentItem(view->List->topLevelItem(2));
  EXPECT_EQ(view->NameEdit->text(), "flow");
  EXPECT_FALSE(view->ModifyButton->isEnabled());  // read-only
  view->List->setCurrentItem(view->List->topLevelItem(1));
  EXPECT_EQ(view->NameEdit->text(), "set");
  ASSERT_TRUE(view->ModifyButton->isEnabled());
  view->ValueEdit->setText("42.5");
  view->ModifyButton->click();

  CMeterValue& set = *meter.Values[1];
  EXPECT_EQ(set.CurrentValue, 42.5);
  EXPECT_TRUE(set.ValueFlags & kWritePending);
  ASSERT_EQ(collector.Stations[0]->WriteQueue.size(), 1u);
  EXPECT_EQ(collector.Stations[0]->WriteQueue.front().Value, &set);
  EXPECT_EQ(collector.Stations[0]->WriteQueue.front().Wanted, 42.5);
  EXPECT_EQ(gui::FindParamView(meter), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(view.isNull());
}

TEST(CommTest, TestsAnAddressSendsTheControllerTypesAndRemembersItsSettings) {
  LibraryFolder folder;
  std::string table;
  for (int i = 0; i < 64; ++i) table += "T" + std::to_string(100000 + i).substr(1) + "xx\r\n";
  folder.Write("support/QM.ini", table);
  ScriptedMeter peer({"@01RD0000\r", "@WW#\r"});
  qputenv("TRELLAN_COM7", QByteArray::fromStdString(peer.DevicePath()));

  gui::CommTestDialog dialog(nullptr);
  EXPECT_EQ(dialog.PortCombo->currentText(), "COM2");
  EXPECT_EQ(dialog.AddressEdit->text(), "1");
  EXPECT_EQ(dialog.BaudCombo->currentText(), "1200");
  EXPECT_EQ(dialog.DataBitsCombo->currentText(), "8");
  EXPECT_EQ(dialog.ParityCombo->currentText(), "无校验");
  EXPECT_EQ(dialog.StopBitsCombo->currentText(), "1");
  EXPECT_FALSE(dialog.SetDeviceButton->isEnabled());

  dialog.PortCombo->setCurrentText("COM7");
  dialog.DataBitsCombo->setCurrentIndex(0);  // stored only: the frame stays the same
  RunUntilFinished(dialog, [&] { dialog.accept(); });
  EXPECT_EQ(dialog.Status->text(), "串口接收到仪表回送的数据，是否正确还需人工判断！");
  EXPECT_EQ(dialog.RequestDisplay->text(), "@01RD17\r");
  EXPECT_EQ(dialog.ReplyDisplay->text(), "@01RD0000\r");
  ASSERT_TRUE(dialog.SetDeviceButton->isEnabled());
  const TestSettings stored = LoadTestSettings(ProfileFile(folder.Path("Trellan.INI")));
  EXPECT_EQ(stored.PortName, "COM7");
  EXPECT_EQ(stored.DataBitsIndex, 0);

  RunUntilFinished(dialog, [&] { dialog.SetDeviceButton->click(); });
  EXPECT_EQ(dialog.Status->text(), "设置通信控制器仪表类型成功");
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "@01RD17\r");
  EXPECT_EQ(requests[1].size(), 404u);  // 401 characters, check code, CR
  EXPECT_EQ(requests[1].substr(0, 29), "@WW000000012000C0T00000T00001");

  RunUntilFinished(dialog, [&] { dialog.accept(); });  // nothing answers now: the test port is closed
  EXPECT_EQ(dialog.Status->text(), "串口未接收到任何回应！");
  {
    MessageBoxCloser closer;
    dialog.SetDeviceButton->click();
    EXPECT_EQ(closer.Text(), "请初始化通讯参数后再设置");
  }
  EXPECT_EQ(dialog.Status->text(), "设置通信控制器仪表类型失败");
  EXPECT_EQ(peer.Requests().size(), 3u);
  qunsetenv("TRELLAN_COM7");
}

namespace {

// The built library as a Qt host loads it, with one station of one meter
// "M" (COM1, a port that does not open). Its windows are not painted (see
// NoPaint).
class LoadedLibrary {
 public:
  LoadedLibrary() {
    qApp->installEventFilter(&noPaint_);
    qputenv("TRELLAN_COM1", QByteArray::fromStdString(folder_.Path("no-such-port")));
    StationList stations;
    stations.push_back(MakeStation(1));
    stations[0]->AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}}));
    EXPECT_TRUE(SaveConfigurationFile(folder_.Path("good.cfg"), stations));
    folder_.Write("broken.cfg", "not an archive");
    library_ = dlopen(TRELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library_, nullptr) << dlerror();
    host_.emplace(library_);
    host_->loadSetting(folder_.Path("good.cfg").c_str());
  }
  ~LoadedLibrary() {
    // A stop of running collection closes the library's views before the
    // application goes.
    host_->onRun();
    host_->onStop();
    qunsetenv("TRELLAN_COM1");
    qApp->removeEventFilter(&noPaint_);
  }
  const trellantest::HostExports& Host() const { return *host_; }
  void* Library() const { return library_; }
  template <typename F>
  F Export(const char* name) const {
    return trellantest::Export<F>(library_, name);
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  trellantest::NoPaint noPaint_;
  LibraryFolder folder_;
  void* library_ = nullptr;
  std::optional<trellantest::HostExports> host_;
};

}  // namespace

// The broken archive's message box opens once LoadSetting has given the
// library's lock back: the host's timer fires in its event loop and its
// call is answered.
TEST(LibraryWindows, AHostCallWhileTheLibrarysMessageIsOpenIsAnswered) {
  LoadedLibrary loaded;
  const auto& host = loaded.Host();
  ASSERT_EQ(host.count(), 1);
  int countInside = -1;
  QTimer hostTimer;
  QObject::connect(&hostTimer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      countInside = host.count();
      box->accept();
    }
  });
  hostTimer.start(10);
  host.loadSetting(loaded.Path("broken.cfg").c_str());
  EXPECT_EQ(countInside, 1);
  EXPECT_EQ(host.count(), 1);
}

// A Qt host's event filter runs while RuntimeConfig shows its view, inside
// that export: its calls are refused with their failure values, and
// GetValue's is "no value", which a host cannot take for a reading of 0.
TEST(LibraryWindows, AHostCallFromInsideAnExportIsRefusedWithNoValue) {
  LoadedLibrary loaded;
  const auto& host = loaded.Host();
  struct HostFilter : QObject {
    const trellantest::HostExports* host = nullptr;
    bool called = false;
    int count = -1;
    double value = 0, read = 0;
    int (*config)() = nullptr;
    int page = -2;
    bool eventFilter(QObject*, QEvent* event) override {
      if (!called && event->type() == QEvent::Show) {
        called = true;
        count = host->count();
        value = host->getValue(0);
        read = host->read(0);
        page = config();
      }
      return false;
    }
  } filter;
  filter.host = &host;
  filter.config = loaded.Export<int (*)()>("Config");
  qApp->installEventFilter(&filter);
  const int opened = trellantest::Export<int (*)(int)>(loaded.Library(), "RuntimeConfig")(0);
  qApp->removeEventFilter(&filter);
  EXPECT_NE(opened, 0);
  ASSERT_TRUE(filter.called);
  EXPECT_EQ(filter.count, 0);  // refused: the answer for failure
  EXPECT_EQ(filter.value, 9999.0);
  EXPECT_EQ(filter.read, 9999.0);
  EXPECT_EQ(filter.page, 0);  // no page shown: nothing changed
  EXPECT_EQ(host.count(), 1);
}

// While the settings page is open, another host thread's calls are
// answered: the page closes only once they were (or, failing that, after a
// generous bound, which the test reports).
TEST(LibraryWindows, AnotherHostThreadIsAnsweredWhileTheSettingsPageIsOpen) {
  LoadedLibrary loaded;
  const auto& host = loaded.Host();
  const auto config = trellantest::Export<int (*)()>(loaded.Library(), "Config");
  std::thread other;
  std::atomic<int> count{-1};
  std::atomic<double> value{0};
  bool boundReached = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (other.joinable() || QApplication::activeModalWidget() == nullptr) return;
    other = std::thread([&] {
      value = host.getValue(0);
      count = host.count();
      QMetaObject::invokeMethod(qApp, [] { QApplication::activeModalWidget()->close(); }, Qt::QueuedConnection);
    });
  });
  watch.start(10);
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] {
    boundReached = true;
    if (auto* page = QApplication::activeModalWidget()) page->close();
  });
  bound.start(30000);
  EXPECT_EQ(config(), 0);  // closed, not with OK
  watch.stop();
  ASSERT_TRUE(other.joinable());
  other.join();
  EXPECT_FALSE(boundReached);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(value, 9999.0);  // the meter has never answered
  EXPECT_EQ(host.count(), 1);  // the page's copy went back whole
}

namespace {

int OnConfigPage(const LoadedLibrary& loaded, const std::function<void(QWidget& page)>& act) {
  return trellantest::OnConfigPage(loaded.Export<int (*)()>("Config"), act);
}

void PressEscape(QWidget& page) { QTest::keyClick(&page, Qt::Key_Escape); }

void StopCollection(const LoadedLibrary& l) { EXPECT_EQ(l.Host().onStop(), 0); }
void LoadTheSettingAgain(const LoadedLibrary& l) {
  l.Host().loadSetting(l.Path("good.cfg").c_str());
  EXPECT_EQ(l.Host().count(), 2);
}
void LoadTheConfigAgain(const LoadedLibrary& l) {
  ASSERT_EQ(l.Host().saveConfig(), 0);
  EXPECT_EQ(l.Export<int (*)()>("LoadConfig")(), 0);
  EXPECT_EQ(l.Host().count(), 2);
}
void EscapeFromThePage(const LoadedLibrary& l) { EXPECT_EQ(OnConfigPage(l, PressEscape), 0); }
// The page pauses collection; to the host it still runs, and its stop is a
// stop.
void StopWhileThePageIsOpen(const LoadedLibrary& l) {
  EXPECT_EQ(OnConfigPage(l,
                         [&](QWidget& page) {
                           StopCollection(l);
                           PressEscape(page);
                         }),
            0);
}

struct ViewCase {
  const char* name;
  bool collecting;  // OnRun first
  void (*act)(const LoadedLibrary&);
  bool viewStaysOpen;
};

// A configuration change pauses running collection; a pause is no stop.
const ViewCase kViewCases[] = {
    {"OnStopWhileStopped", false, StopCollection, true},
    {"LoadSettingWhileStopped", false, LoadTheSettingAgain, true},
    {"LoadConfigWhileStopped", false, LoadTheConfigAgain, true},
    {"ConfigClosedWithEscWhileStopped", false, EscapeFromThePage, true},
    {"LoadSettingWhileCollecting", true, LoadTheSettingAgain, true},
    {"ConfigClosedWithEscWhileCollecting", true, EscapeFromThePage, true},
    {"OnStopWhileCollecting", true, StopCollection, false},
    {"OnStopWhileThePagePausesCollection", true, StopWhileThePageIsOpen, false},
};

void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class LibraryViews : public testing::TestWithParam<ViewCase> {};

}  // namespace

// A view closes through its own buttons or when running collection stops,
// nowhere else.
TEST_P(LibraryViews, CloseOnlyWhenRunningCollectionStops) {
  LoadedLibrary loaded;
  ASSERT_NE(loaded.Export<int (*)(int)>("RuntimeConfig")(0), 0);
  const QPointer<QWidget> view = OpenView("M");
  ASSERT_NE(view, nullptr);
  if (GetParam().collecting) {
    EXPECT_EQ(loaded.Host().onRun(), 1);
  }
  GetParam().act(loaded);
  EXPECT_EQ(!view.isNull() && view->isVisible(), GetParam().viewStaysOpen);
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryViews, testing::ValuesIn(kViewCases),
                         [](const testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

// The settings page removes a meter whose view is open: the view goes with
// it (it would read a meter that is gone); the view of a meter the page kept
// stays and shows the page's change of its address.
TEST(LibraryWindows, ASettingsPageThatRemovesAViewedMeterClosesItsView) {
  LoadedLibrary loaded;
  StationList second;
  second.push_back(MakeStation(2));
  second[0]->AddMeter(MakeMeter(0, 2, {{0x2010, 0x41}}, "KEPT"));
  ASSERT_TRUE(SaveConfigurationFile(loaded.Path("second.cfg"), second));
  loaded.Host().loadSetting(loaded.Path("second.cfg").c_str());
  const auto runtimeConfig = loaded.Export<int (*)(int)>("RuntimeConfig");
  ASSERT_NE(runtimeConfig(0), 0);
  ASSERT_NE(runtimeConfig(1), 0);
  const QPointer<QWidget> removedView = OpenView("M");
  const QPointer<QWidget> keptView = OpenView("KEPT");
  ASSERT_NE(removedView, nullptr);
  ASSERT_NE(keptView, nullptr);
  auto shownAddresses = [&] {
    QStringList texts;
    for (const QLineEdit* edit : keptView->findChildren<QLineEdit*>()) texts << edit->text();
    return texts;
  };
  ASSERT_FALSE(shownAddresses().contains("7"));

  const int result = OnConfigPage(loaded, [](QWidget& page) {
    auto* tree = page.findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));  // 串口编号01: M(01)
    ASSERT_EQ(tree->currentItem()->text(0), "M(01)");
    auto buttons = page.findChildren<QPushButton*>();
    auto button = [&](const QString& text) {
      const auto found = std::find_if(buttons.begin(), buttons.end(), [&](auto* b) { return b->text() == text; });
      return found == buttons.end() ? nullptr : *found;
    };
    ASSERT_NE(button("删除(&E)"), nullptr);
    button("删除(&E)")->click();
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    ASSERT_EQ(tree->currentItem()->text(0), "KEPT(02)");
    QLineEdit* address = nullptr;
    for (const QLabel* label : page.findChildren<QLabel*>())
      if (label->text() == "地址(&R)") address = qobject_cast<QLineEdit*>(label->buddy());
    ASSERT_NE(address, nullptr);
    address->clear();
    QTest::keyClicks(address, "7");
    button("确  定(&O)")->click();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(loaded.Export<int (*)()>("GetMeterCount")(), 1);
  EXPECT_STREQ(loaded.Host().meterName(0), "KEPT(02-07)");
  EXPECT_TRUE(removedView.isNull() || !removedView->isVisible());
  ASSERT_FALSE(keptView.isNull());
  EXPECT_TRUE(keptView->isVisible());
  EXPECT_TRUE(shownAddresses().contains("7"));
}

// Config asked for again while its page is open (a host timer runs in the
// page's event loop) shows no second page: it answers 0, as "nothing
// changed", says why on stderr, and the open page goes on.
TEST(LibraryWindows, ConfigWhileItsPageIsOpenShowsNoSecondPage) {
  LoadedLibrary loaded;
  const auto config = loaded.Export<int (*)()>("Config");
  int again = -2;
  std::string told;
  const int result = OnConfigPage(loaded, [&](QWidget& page) {
    testing::internal::CaptureStderr();
    again = config();
    told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QApplication::activeModalWidget(), &page);
    PressEscape(page);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(again, 0);
  EXPECT_TRUE(trellantest::TellsWhyNoPageOpened(told)) << told;
  EXPECT_EQ(loaded.Host().count(), 1);
}

// Another host thread stops running collection, and the windows' thread asks
// for the meter's view before its next look at the stops: the old one
// closes at once, and the view it gets is one opened after the stop, which
// stays open past its own looks at the stops.
TEST(LibraryWindows, AViewAskedForRightAfterAnotherThreadsStopStaysOpen) {
  LoadedLibrary loaded;
  const auto runtimeConfig = loaded.Export<int (*)(int)>("RuntimeConfig");
  ASSERT_NE(runtimeConfig(0), 0);
  const QPointer<QWidget> before = OpenView("M");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(loaded.Host().onRun(), 1);
  std::thread([&] { EXPECT_EQ(loaded.Host().onStop(), 0); }).join();

  EXPECT_NE(runtimeConfig(0), 0);
  EXPECT_TRUE(before.isNull()) << "the view opened before the stop is still there";
  const QPointer<QWidget> after = OpenView("M");
  ASSERT_NE(after, nullptr);
  // The view's look at the stops is its repeating timer (its refresh is a
  // single shot); two looks pass, each ending before the spy hears it.
  std::vector<std::unique_ptr<QSignalSpy>> looks;
  for (QTimer* timer : after->findChildren<QTimer*>())
    if (!timer->isSingleShot()) looks.push_back(std::make_unique<QSignalSpy>(timer, &QTimer::timeout));
  ASSERT_EQ(looks.size(), 1u);
  QSignalSpy& look = *looks.front();
  while (look.count() < 2 && look.wait()) {
  }
  EXPECT_GE(look.count(), 2) << "the view closed before its second look";
  EXPECT_EQ(OpenView("M"), after) << "the view asked for after the stop was closed by it";
}
