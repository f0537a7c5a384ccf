// What the cycle's source files share.
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

#include "mainwindow/commcycle.h"
#include "protocol/commstate.h"

namespace mainwindow {

// Counts the handlers running on the stack. While one runs (a message box
// of it may run an event loop), received bytes wait and poll ticks are
// skipped; the outermost handler takes the waiting bytes when it ends.
class CommCycle::HandlerScope {
 public:
  explicit HandlerScope(CommCycle& cycle);
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  CommCycle& cycle_;
};

inline constexpr std::string_view kPortBusyMessage = "系统串口被占用,无法打开！";
inline constexpr std::string_view kLineLostMessage = "串口连接已断开,通讯已停止！";
inline constexpr std::string_view kNothingToSendMessage = "没有可以发送的通讯指令,通讯已停止！";
inline constexpr std::string_view kNoMeterMessage = "没有选择仪表,请先在 仪表名称 里选择仪表！";
// A choice whose catalogue query failed: the loaded meter stays.
inline constexpr std::string_view kChoiceKeptMessage = "数据库无法访问,仪表没有改变！";
// A tab's grid whose query failed shows what it showed.
inline constexpr std::string_view kTabKeptMessage = "数据库无法访问,表格没有刷新！";
// A value confirmed while a replay runs or waits to run.
inline constexpr std::string_view kReplayWriteRefusedMessage =
    "数据演示时不能修改仪表参数,参数没有被修改！";
// A running replay stopped by the user's change: the change's reason and this.
inline constexpr std::string_view kReplayStoppedEnding = ",数据演示已停止！";
// Unticking the replay box while it plays.
inline constexpr std::string_view kReplayCancelledReason = "数据演示已经取消";
// Writes that waited when replay was ticked.
inline constexpr std::string_view kReplayStartedReason = "数据演示已经开始";
inline constexpr std::string_view kLineChangedReason = "串口设置已经改变";
inline constexpr std::string_view kReplayHintMessage =
    "请在 演示数据 表格里，双击选定的仪表名称，然后点击 开始通讯 按钮！";
// The log pane is saved (when ticked) and emptied every 50 exchanges, and
// sooner once its entries hold more than this many bytes of text. 50
// entries of polling take some kilobytes, those of the RR answers of a
// large grid some hundred; the window shows a pane of this size in some
// tens of megabytes.
inline constexpr std::size_t kLogPaneMostBytes = std::size_t{1} << 20;
// The log pane's autosave failed (said once, on top of the pane), and the
// first save that works again; both name the record file.
inline constexpr std::string_view kLogSaveFailed = "自动保存通讯记录失败: ";
inline constexpr std::string_view kLogSaveWorksAgain = "自动保存通讯记录恢复正常: ";
// Pause after the port is reopened at the next rate of a search.
inline constexpr int kRateSettleMs = 300;

// The leading digits of a trimmed text as a number (0 when there are none),
// as the window reads a whole number out of a box.
long long LeadingWholeNumber(std::string_view text);

inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Upper case as the window's input answers are stored.
std::string UpperCase(std::string_view text);

}  // namespace mainwindow
