#include "mainwindow/storedsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>

#include "mainwindow/seriallink.h"
#include "settingslock.h"
#include "primitives/blanks.h"
#include "protocol/commstate.h"
#include "safefile/safefile.h"

namespace mainwindow {

using primitives::TrimBlanks;

namespace {

constexpr auto kSection = "SystemSetting";

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString KeyPath(std::string_view key) { return QString::fromLatin1(kSection) + u'/' + Q(key); }

// Removes copies of the settings file `info` that a save killed while it
// read the file left beside it: only a save holding the settings lock makes
// them, so while it is held, none of them belongs to a running save.
void RemoveLeftCopies(const QFileInfo& info) {
  const QString stem = QStringLiteral(".") + info.fileName() + QStringLiteral("-");
  QDir folder = info.dir();
  const QStringList found = folder.entryList({stem + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : found) {
    const QString hash = name.mid(stem.size());
    if (hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); }))
      folder.remove(name);
  }
}

// Writes `bytes` to a new file `name` no wider open than the file `like`
// (a settings file of mode 0600 leaves no copy others may read).
bool WriteCopy(const QString& name, const QString& like, const QByteArray& bytes) {
  struct stat store {};
  const mode_t mode = ::stat(QFile::encodeName(like).constData(), &store) == 0 ? (store.st_mode & 0666) : 0600;
  const QByteArray path = QFile::encodeName(name);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
  }
  return ::close(fd) == 0 && at == bytes.size();
}

// What the settings file `name` holds now, read from the disk: the values
// of every key, none when there is no file; nothing when it cannot be read.
// QSettings keeps what it read of a file for every object of the process
// that opens it, and takes a file put in place within one tick of the file
// system's clock, of the same size, for the one it read: so the bytes are
// parsed from a copy named after their own hash, whose name never stands
// for other bytes. The copy lies beside the file (the settings lock guards
// it) and goes again at once.
std::optional<std::map<QString, QVariant>> ReadAfresh(const QString& name) {
  std::map<QString, QVariant> values;
  const QFileInfo info(name);
  RemoveLeftCopies(info);
  QFile file(name);
  if (!file.exists()) return values;
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  const QString copyName =
      info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral("-") +
                          QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
  const bool copied = WriteCopy(copyName, name, bytes);
  if (copied) {
    const QSettings parsed(copyName, QSettings::IniFormat);
    for (const QString& k : parsed.allKeys()) values[k] = parsed.value(k);
  }
  QFile::remove(copyName);
  if (!copied) return std::nullopt;
  return values;
}

// Whether QSettings' INI form in `bytes` holds `keys` lines of a key, each
// whole: a key line is "name=value" and ends with LF, while section lines
// and blank lines hold no "=" (QSettings escapes it in names, and every line
// break in a value).
bool HoldsKeyLines(const QByteArray& bytes, qsizetype keys) {
  if (!bytes.isEmpty() && !bytes.endsWith('\n')) return false;
  qsizetype lines = 0;
  for (const QByteArray& line : bytes.split('\n'))
    if (line.contains('=')) ++lines;
  return lines == keys;
}

// The text before the next blank, and the rest after that blank.
std::string_view TakeField(std::string_view& rest) {
  const auto blank = rest.find(' ');
  const auto field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  return field;
}

std::optional<int> IntOf(std::string_view text) {
  const auto n = protocol::WholeNumber(text);
  if (!n || *n < -32768 || *n > 32767) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

std::unique_ptr<QSettings> OpenUserSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("CommTest"), QStringLiteral("CommTest"));
}

std::string StoredSettings::Read(std::string_view key, std::string_view fallback) const {
  const QString path = KeyPath(key);
  if (const auto saved = saved_.find(path); saved != saved_.end()) return saved->second.toStdString();
  return store_.value(path, Q(fallback)).toString().toStdString();
}

bool StoredSettings::Write(std::string_view key, std::string_view value) {
  const QString path = KeyPath(key);
  if (Save(path, Q(value))) {
    saved_[path] = Q(value);
    failureTold_ = false;
    return true;
  }
  if (!failureTold_ && notice_) {
    const std::string file = store_.fileName().toStdString();
    if (lockGaveUp_)
      notice_("设置文件 " + file + " 正被另一个程序保存，等待 " +
              std::to_string(SettingsLock::kLongestWait.count()) + " 秒仍未完成,设置没有保存！");
    else
      notice_("设置文件 " + file + " 无法写入,设置没有保存！");
  }
  failureTold_ = true;
  return false;
}

bool StoredSettings::Save(const QString& key, const QString& value) {
  // The lock file and QSettings' own writes belong to the save: a file-size
  // limit fails them as a full disk does.
  const safefile::SizeLimitFailsWrites sizeLimit;
  lockGaveUp_ = false;
  const QString name = store_.fileName();
  // QSettings makes the folder (~/.config/CommTest) on its first save.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(name.toStdString()).parent_path(), ignored);
  // The program never sets a value on the QSettings object itself, as it
  // would write over the file in place; one set there all the same goes to
  // the file first, by QSettings, which takes the lock below for that.
  store_.sync();
  if (!Replace(name, key, value)) return false;
  store_.sync();
  return true;
}

bool StoredSettings::Replace(const QString& name, const QString& key, const QString& value) {
  // The lock QSettings takes for its own saves of the file. The file is
  // read, merged and written under it, so what another program (the other
  // edition) saved up to this moment stays beside this value.
  SettingsLock lock(name);
  const SettingsLock::Outcome taken = lock.Take();
  lockGaveUp_ = taken == SettingsLock::Outcome::GaveUp;
  if (taken != SettingsLock::Outcome::Taken) return false;
  auto values = ReadAfresh(name);
  if (!values) return false;  // what the file holds would be lost
  (*values)[key] = value;
  const auto error = safefile::ReplaceFileWith(
      std::filesystem::path(name.toStdString()), [&](const std::filesystem::path& temporary, std::error_code&) {
        const QString copyName = QString::fromStdString(temporary.string());
        qsizetype written = 0;
        {
          QSettings copy(copyName, QSettings::IniFormat);
          copy.clear();
          for (const auto& [k, v] : *values) copy.setValue(k, v);
          written = copy.allKeys().size();
          copy.sync();
          if (copy.status() != QSettings::NoError) return false;
        }
        // A disk that fills part way through leaves QSettings' file cut
        // short without an error: the copy must hold every key.
        QFile file(copyName);
        return file.open(QIODevice::ReadOnly) && HoldsKeyLines(file.readAll(), written);
      });
  return !error;
}

std::string StoredSettings::ReadWithDefault(std::string_view key, std::string_view defaultValue) {
  std::string value = Read(key);
  if (value == "NO") {
    Write(key, defaultValue);
    value = std::string(defaultValue);
  }
  return value;
}

std::string StoredSettings::ComDevicePrefix() const {
  return Read(kComDevicePrefixKey, kDefaultComDevicePrefix);
}

SoftSettings ParseSoftSettings(std::string_view value) {
  SoftSettings s;
  std::string_view rest = value;
  s.delayTime = std::string(TrimBlanks(TakeField(rest)));
  s.meterAddr = std::string(TrimBlanks(TakeField(rest)));
  s.dataNub = std::string(TrimBlanks(TakeField(rest)));
  s.protocolIndex = IntOf(TakeField(rest));
  // The flag is the last character of the whole value; the meter index is
  // the field that stands before it.
  if (!rest.empty() && rest.back() >= '0' && rest.back() <= '9') s.databaseFlag = rest.back() - '0';
  s.meterIndex = IntOf(TrimBlanks(TakeField(rest)));
  return s;
}

std::string SoftSettingsText(const SoftSettings& s) {
  return s.delayTime + " " + s.meterAddr + " " + s.dataNub + " " +
         std::to_string(s.protocolIndex.value_or(0)) + " " + std::to_string(s.meterIndex.value_or(0)) +
         " " + std::to_string(s.databaseFlag);
}

std::optional<char> ParityLetter(std::string_view word) {
  word = TrimBlanks(word);
  if (word == "无校验") return 'N';
  if (word == "奇校验") return 'O';
  if (word == "偶校验") return 'E';
  return std::nullopt;
}

std::string ParityWord(char letter) {
  switch (letter) {
    case 'N': return "无校验";
    case 'O': return "奇校验";
    case 'E': return "偶校验";
    default: return {};
  }
}

CommPortValue SplitCommPort(std::string_view value) {
  value = TrimBlanks(value);
  const auto blank = value.find(' ');
  if (blank == std::string_view::npos) return {std::string(value), {}};
  return {std::string(TrimBlanks(value.substr(0, blank))),
          std::string(TrimBlanks(value.substr(blank + 1)))};
}

void FillPortBoxes(PortBoxes& boxes, std::string_view settingsText, std::string_view portName) {
  const auto settings = ParsePortSettings(settingsText);
  if (settings) {
    if (const auto word = ParityWord(settings->parity); !word.empty()) boxes[kParityBox] = word;
    boxes[kBaudBox] = std::to_string(settings->baud);
    boxes[kDataBitsBox] = std::to_string(settings->dataBits);
    boxes[kStopBitsBox] = settings->stopBits;
  }
  boxes[kPortBox] = std::string(TrimBlanks(portName));
}

std::optional<std::string> PortBoxesSettings(const PortBoxes& boxes) {
  const auto letter = ParityLetter(boxes[kParityBox]);
  if (!letter) return std::nullopt;
  const std::string text = std::string(TrimBlanks(boxes[kBaudBox])) + "," + *letter + "," +
                           std::string(TrimBlanks(boxes[kDataBitsBox])) + "," +
                           std::string(TrimBlanks(boxes[kStopBitsBox]));
  const auto parsed = ParsePortSettings(text);
  if (!parsed) return std::nullopt;
  return PortSettingsText(*parsed);
}

int DelaySpinnerStep(std::string_view delayText, int current) {
  const std::size_t digits = delayText.size();
  if (digits == 0 || digits > 5) return current;
  int step = 1;
  for (std::size_t i = 1; i < digits; ++i) step *= 10;
  if (digits > 1 && protocol::WholeNumber(delayText) == step) step /= 10;
  return step;
}

}  // namespace mainwindow
