// Laying a one-channel parameter template out for a 32-channel meter.
#include <cstdio>
#include <algorithm>
#include <optional>
#include <set>

#include "catalogue/parameterfiles.h"
#include "devicelibrary_text.h"
#include "protocol/numbertext.h"

namespace catalogue {
namespace {

constexpr int kChannels = 32;
constexpr int kAddressLimit = 0xFFF;  // three hex digits

std::string ChannelText(int channel) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", channel);
  return digits;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::string Position(int channel, std::size_t line) {
  return "第" + ChannelText(channel) + "路第" + std::to_string(line) + "行";
}

class TemplateWriter {
 public:
  void Write(const std::vector<std::string>& lines) {
    for (int channel = 1; channel <= kChannels; ++channel)
      for (std::size_t k = 0; k < lines.size(); ++k) WriteLine(lines[k], channel, k + 1);
    if (repeats_ > 1)
      result_.warnings.push_back("共有 " + std::to_string(repeats_) + " 个参数地址重复");
  }

  TemplateExpansion Take() { return std::move(result_); }

 private:
  void WriteLine(const std::string& line, int channel, std::size_t lineNo) {
    // Hex digits count in either case, as the import upper-cases each line
    // before it looks for the field.
    const auto at = text::FindAddressField(text::UpperAscii(line));
    if (at == std::string::npos) {
      // No address field (an empty or note line): written as it stands, with
      // its channel number, and the address sequence goes on past it.
      std::string copy = line;
      ReplaceAll(copy, "%", ChannelText(channel));
      text::AppendLine(result_.fileBytes, copy);
      return;
    }
    std::string head = line.substr(0, at);
    std::string tail = line.substr(at);
    const std::size_t fieldLength = std::min<std::size_t>(4, tail.size());
    if (previousField_) {
      tail.replace(0, fieldLength, tail.substr(0, 1) + NextAddress(channel, lineNo));
    }
    const std::string field = tail.substr(0, 4);
    previousField_ = field;
    const std::string address = field.substr(1);
    if (!seen_.insert(address).second && repeats_++ == 0)
      result_.warnings.push_back("参数地址 " + address + " 重复（" + Position(channel, lineNo) + "）");

    ReplaceAll(head, "%", ChannelText(channel));
    if (head.find("小数点") != std::string::npos) decimalAddress_ = address;
    if (const auto star = tail.find('*'); star != std::string::npos)
      tail.replace(star, 1, decimalAddress_);
    text::AppendLine(result_.fileBytes, head + tail);
  }

  // The previous parameter's address plus half its width, halves to even.
  // A width that is not a decimal digit adds nothing.
  std::string NextAddress(int channel, std::size_t lineNo) {
    const char widthDigit = (*previousField_)[0];
    const double halfWidth =
        widthDigit >= '0' && widthDigit <= '9' ? (widthDigit - '0') / 2.0 : 0.0;
    const auto base = static_cast<double>(protocol::ReadHexUnsigned(previousField_->substr(1)));
    const auto next = static_cast<std::int64_t>(protocol::RoundHalfEven(base + halfWidth));
    if (next > kAddressLimit && !wrapped_) {
      wrapped_ = true;
      result_.warnings.push_back("参数地址超过 FFF，从 000 重新开始（" + Position(channel, lineNo) +
                                 "）");
    }
    return protocol::HexText(next, 3);
  }

  TemplateExpansion result_;
  std::optional<std::string> previousField_;
  std::string decimalAddress_;
  std::set<std::string> seen_;
  int repeats_ = 0;
  bool wrapped_ = false;
};

}  // namespace

TemplateExpansion ExpandDeviceTemplate(std::string_view templateBytes) {
  auto lines = text::DecodeLines(templateBytes);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (text::ContainsWord(lines[k], "END")) {
      lines.resize(k);
      break;
    }
  }
  TemplateWriter writer;
  writer.Write(lines);
  return writer.Take();
}

}  // namespace catalogue
