// The texts the cycle writes: statistics lines, log heads, the clock (its
// declaration is public, for the editions), the port status, error record
// entries and file names. Pure functions.
#pragma once

#include <QDateTime>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mainwindow/clocktext.h"
#include "mainwindow/logpanemark.h"

namespace mainwindow {

struct ExchangeCounts {
  std::int64_t total = 0;
  std::int64_t incomplete = 0;
  std::int64_t checkErrors = 0;
  std::int64_t noReply = 0;
};

// "数据不完整 a 次;校验出错 b 次;无应答 c 次; 错误率 r.rr %" into `errors`,
// "总计通讯: n 次" into `total` and, unless null, both joined by nine blanks
// into `combined` (their storage is used again). Without exchanges the
// error line shows no rate.
void WriteStatisticsLines(const ExchangeCounts& counts, std::string& errors, std::string& total,
                          std::string* combined);

// "第 n 次, 向 <meter> 发送: <request>   收到: " CR LF, into `head`.
void LogHead(std::string& head, std::int64_t count, std::string_view meterName, std::string_view shownRequest);

// "串口设置:  COM1  9600,N,8,1   状态:  关闭"
std::string PortStatusText(std::string_view portName, std::string_view settings, bool open);

// One entry of the error record file: the date line, the log entry, the
// port settings line and an empty line, all ended by CR LF.
std::string ErrorRecordEntry(const QDateTime& now, std::string_view logText,
                             std::string_view settings);

// "记录yymmddhhmmss.rtf"; a further file of the same second gets its copy
// number: "记录yymmddhhmmss_02.rtf", "_03", ...
std::string CommRecordFileName(const QDateTime& now, int copy = 1);

// Cuts the log pane's text (entries newest first, each ended by two CR LF)
// after its last whole line within `most` bytes; the newest entry stays
// whole even when it alone is longer.
void KeepNewestLogEntries(std::string& pane, std::size_t most);

// The mark of the pane as it stands now.
LogPaneMark MarkLogPane(const std::string& pane);
// Drops the marked bottom part of the pane, the entries that stood in it at
// the mark, and keeps what came on top since. A pane emptied, cut or
// rewritten since the mark (its bottom part no longer begins with the
// marked first line) is left as it is.
void DropMarkedLogEntries(std::string& pane, const LogPaneMark& mark);

// Meter `position` of the several meters' list has an address the protocol
// cannot carry: "对不起，多台通讯的第 2 台仪表地址 300 不是该通讯协议可用的仪表地址,通讯时跳过该仪表！"
std::string PassedMeterMessage(int position, int address);

// A row of asterisks (78 in the main program) and the search hit line.
std::string SearchHitLines(std::string_view meterAddr, std::string_view settings, int asterisks = 78);

// "搜索结束！总计搜索到 n 台仪表！耗时 s 秒"
std::string SearchSummary(int hits, std::int64_t seconds);

}  // namespace mainwindow
