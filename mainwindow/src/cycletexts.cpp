#include "cycletexts.h"

#include <algorithm>
#include <cstdio>

#include "mainwindow/commcycle.h"

namespace mainwindow {
namespace {

std::string Str(const QString& text) { return text.toStdString(); }

// Two decimals, a half away from zero, in whole numbers so that no binary
// fraction tips a half: r = errors x 100 / total.
std::string RateText(std::int64_t errors, std::int64_t total) {
  const std::int64_t hundredths = (errors * 10000 * 2 + total) / (2 * total);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  return text;
}

}  // namespace

std::array<std::string, 3> StatisticsLines(const ExchangeCounts& c) {
  std::array<std::string, 3> lines;
  std::string& total = lines[kTotalLine];
  std::string& errors = lines[kErrorsLine];
  total = "总计通讯: " + std::to_string(c.total) + " 次";
  errors = "数据不完整 " + std::to_string(c.incomplete) + " 次;校验出错 " + std::to_string(c.checkErrors) +
           " 次;无应答 " + std::to_string(c.noReply) + " 次; 错误率 ";
  if (c.total > 0) {
    errors += RateText(c.incomplete + c.checkErrors + c.noReply, c.total) + " %";
  }
  lines[kCombinedLine] = total + std::string(9, ' ') + errors;
  return lines;
}

std::string LogHead(std::int64_t count, std::string_view meterName, std::string_view shownRequest) {
  return "第 " + std::to_string(count) + " 次, 向 " + std::string(meterName) + " 发送: " +
         std::string(shownRequest) + "   收到: \r\n";
}

std::string ClockText(const QDateTime& now) {
  return Str(now.toString(QStringLiteral("yyyy年MM月dd日  HH:mm:ss")));
}

std::string PortStatusText(std::string_view portName, std::string_view settings, bool open) {
  QString upper = QString::fromUtf8(settings.data(), static_cast<qsizetype>(settings.size())).toUpper();
  return "串口设置:  " + std::string(portName) + "  " + Str(upper) + "   状态:  " +
         (open ? "开启" : "关闭");
}

std::string ErrorRecordEntry(const QDateTime& now, std::string_view logText,
                             std::string_view settings) {
  return Str(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + "\r\n" + std::string(logText) +
         "        串口设置: " + std::string(settings) + "\r\n\r\n";
}

std::string CommRecordFileName(const QDateTime& now, int copy) {
  const std::string stamp = "记录" + Str(now.toString(QStringLiteral("yyMMddHHmmss")));
  if (copy <= 1) return stamp + ".rtf";
  // Two digits keep the copies of one second in order in a sorted listing.
  const std::string number = std::to_string(copy);
  return stamp + (number.size() < 2 ? "_0" : "_") + number + ".rtf";
}

void KeepNewestLogEntries(std::string& pane, std::size_t most) {
  if (pane.size() <= most) return;
  constexpr std::string_view kLineEnd = "\r\n";
  constexpr std::string_view kEntryEnd = "\r\n\r\n";
  const std::size_t newest = pane.find(kEntryEnd);
  if (newest == std::string::npos) return;
  const std::size_t newestEnd = newest + kEntryEnd.size();
  std::size_t cut = newestEnd;
  if (most > newestEnd) {
    const std::size_t line = pane.rfind(kLineEnd, most - kLineEnd.size());
    if (line != std::string::npos && line + kLineEnd.size() > cut) cut = line + kLineEnd.size();
  }
  if (cut < pane.size()) pane.resize(cut);
}

std::string SearchHitLines(std::string_view meterAddr, std::string_view settings, int asterisks) {
  const auto comma = settings.find(',');
  return std::string(static_cast<std::size_t>(std::max(asterisks, 0)), '*') + "\r\n仪表搜索,接收到数据,此时仪表地址: " + std::string(meterAddr) +
         "      波特率: " + std::string(settings.substr(0, comma));
}

std::string PassedMeterMessage(int position, int address) {
  return "对不起，多台通讯的第 " + std::to_string(position) + " 台仪表地址 " + std::to_string(address) +
         " 不是该通讯协议可用的仪表地址,通讯时跳过该仪表！";
}

std::string SearchSummary(int hits, std::int64_t seconds) {
  return "搜索结束！总计搜索到 " + std::to_string(hits) + " 台仪表！耗时 " + std::to_string(seconds) +
         " 秒";
}

}  // namespace mainwindow
