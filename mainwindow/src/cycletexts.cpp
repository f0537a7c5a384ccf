/*
 * Builds every text the cycle shows or stores, each into a string the caller owns or returns.
 * Numbers go in through std::to_chars, and the error rate is worked out in whole numbers only. The
 * pane mark records the pane's size and its top line, so the later drop can find that same block
 * at the bottom once newer entries have been put on top.
 */
#include "cycletexts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "mainwindow/commcycle.h"

namespace mainwindow {
namespace {

std::string Str(const QString& text) { return text.toStdString(); }

void AppendNumber(std::string& text, std::int64_t number) {
  // Twenty characters hold any 64-bit value with its sign, so 24 is enough.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

// Two decimals, a half away from zero, in whole numbers so that no binary
// fraction tips a half: r = errors x 100 / total.
void AppendRate(std::string& text, std::int64_t errors, std::int64_t total) {
  // The caller passes a positive total. For example, 1 error in 3 gives (20000 + 3) / 6 = 3333,
  // shown as "33.33". A half rounds up: 1 in 20000 gives 40000 / 40000 = 1, shown as "0.01".
  const std::int64_t hundredths = (errors * 10000 * 2 + total) / (2 * total);
  AppendNumber(text, hundredths / 100);
  const auto fraction = static_cast<int>(hundredths % 100);
  const char decimals[3] = {'.', static_cast<char>('0' + fraction / 10), static_cast<char>('0' + fraction % 10)};
  text.append(decimals, sizeof decimals);
}

}  // namespace

void WriteStatisticsLines(const ExchangeCounts& c, std::string& errors, std::string& total, std::string* combined) {
  total = "总计通讯: ";
  AppendNumber(total, c.total);
  total += " 次";
  errors = "数据不完整 ";
  AppendNumber(errors, c.incomplete);
  errors += " 次;校验出错 ";
  AppendNumber(errors, c.checkErrors);
  errors += " 次;无应答 ";
  AppendNumber(errors, c.noReply);
  errors += " 次; 错误率 ";
  // A zero total would divide by zero in the rate, so no rate is written.
  if (c.total > 0) {
    AppendRate(errors, c.incomplete + c.checkErrors + c.noReply, c.total);
    errors += " %";
  }
  if (!combined) return;
  *combined = total;
  combined->append(9, ' ');
  *combined += errors;
}

void LogHead(std::string& head, std::int64_t count, std::string_view meterName, std::string_view shownRequest) {
  head = "第 ";
  AppendNumber(head, count);
  head += " 次, 向 ";
  head += meterName;
  head += " 发送: ";
  head += shownRequest;
  head += "   收到: \r\n";
}

std::string ClockText(const QDateTime& now) {
  // Digit by digit: the clock is rewritten every second, and a formatted
  // date goes through the locale's whole machinery.
  const QDate date = now.date();
  const QTime time = now.time();
  // The digit writer below puts out a fixed count of digits, so an invalid time, a negative year
  // or a five-digit year goes to Qt's formatter instead.
  if (!now.isValid() || date.year() < 0 || date.year() > 9999)
    return Str(now.toString(QStringLiteral("yyyy年MM月dd日  HH:mm:ss")));
  const auto digits = [](std::string& text, int value, int count) {
    char d[8];
    // Fills the digits from the right, so small values get leading zeros. A value with more digits
    // than `count` loses its high digits.
    for (int i = count - 1; i >= 0; --i, value /= 10) d[i] = static_cast<char>('0' + value % 10);
    text.append(d, static_cast<std::size_t>(count));
  };
  std::string text;
  digits(text, date.year(), 4);
  text += "年";
  digits(text, date.month(), 2);
  text += "月";
  digits(text, date.day(), 2);
  text += "日  ";
  digits(text, time.hour(), 2);
  text += ':';
  digits(text, time.minute(), 2);
  text += ':';
  digits(text, time.second(), 2);
  return text;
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
  // A pane with no ended entry is left whole.
  const std::size_t newest = pane.find(kEntryEnd);
  if (newest == std::string::npos) return;
  const std::size_t newestEnd = newest + kEntryEnd.size();
  std::size_t cut = newestEnd;
  // When `most` does not reach past the newest entry, the cut stays at that entry's end. For
  // example, with the newest entry ending at byte 10 and `most` at 30, the cut moves to the last
  // line end that finishes by byte 30.
  if (most > newestEnd) {
    // Starting the search at `most` minus two keeps the found CR LF inside the budget.
    const std::size_t line = pane.rfind(kLineEnd, most - kLineEnd.size());
    if (line != std::string::npos && line + kLineEnd.size() > cut) cut = line + kLineEnd.size();
  }
  if (cut < pane.size()) pane.resize(cut);
}

LogPaneMark MarkLogPane(const std::string& pane) {
  const std::size_t lineEnd = pane.find("\r\n");
  // The first line keeps its CR LF. A pane without one is taken whole.
  return {pane.size(), pane.substr(0, lineEnd == std::string::npos ? pane.size() : lineEnd + 2)};
}

void DropMarkedLogEntries(std::string& pane, const LogPaneMark& mark) {
  // An empty mark drops nothing. A pane now shorter than the mark has been cut since.
  if (mark.bytes == 0 || mark.bytes > pane.size()) return;
  const std::size_t bottom = pane.size() - mark.bytes;
  // Entries added since sit on top, so the marked block must begin exactly where its old top line
  // now stands.
  if (pane.compare(bottom, mark.firstLine.size(), mark.firstLine) != 0) return;
  pane.resize(bottom);
}

std::string SearchHitLines(std::string_view meterAddr, std::string_view settings, int asterisks) {
  // The rate is the part of the settings before the first comma, or all of it when there is no
  // comma.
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
