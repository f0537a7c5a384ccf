// What the main window keeps between runs, in the per-user settings store of
// application "CommTest", section "SystemSetting", and the texts stored there.
#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace mainwindow {

inline constexpr std::string_view kShowTypeKey = "ShowType";
inline constexpr std::string_view kCommPortKey = "CommPort";
inline constexpr std::string_view kSoftSettingKey = "SoftSeting";  // spelled so
// Optional: the device prefix of "COMn" port names (see seriallink.h). It is
// read, never written, so a machine whose ports are /dev/ttyUSB0... sets it
// once by hand.
inline constexpr std::string_view kComDevicePrefixKey = "ComDevicePrefix";

inline constexpr std::string_view kDefaultShowType = "1";
inline constexpr std::string_view kDefaultCommPort = "9600,N,8,1 COM1";
inline constexpr std::string_view kDefaultSoftSetting = "1000 1 16 0 0 1";

// The store: one section of a QSettings object on a file of QSettings' INI
// form. The program uses the user's native store of application "CommTest";
// tests pass a file of their own.
//
// Values are read through the QSettings object and saved around it: under
// QSettings' lock file a save reads what the file holds now, adds its value
// and writes the new file beside the old one, reads it back and renames it
// over the old one. So a value another program (the other edition) saved a
// moment before is kept, and a save that fails (a full disk, a file-size
// limit, a read-only folder, a write-protected file, whoever runs the
// program) keeps the old file whole and is told. (QSettings itself reports
// no error when the disk fills part way through its file, and leaves the
// file cut short.)
class StoredSettings {
 public:
  explicit StoredSettings(QSettings& store) : store_(store) {}

  // Told, with the system's text, that a value could not be saved: once while
  // saving keeps failing, again after a save that worked or ForgetToldFailure.
  using FailureNotice = std::function<void(std::string_view message)>;
  void TellFailuresTo(FailureNotice notice) { notice_ = std::move(notice); }
  // The next failure is told even if saving failed just before.
  void ForgetToldFailure() { failureTold_ = false; }

  // The value of a key, or `fallback` when it is absent.
  std::string Read(std::string_view key, std::string_view fallback = "NO") const;
  // False when the value could not be saved; the file keeps what it held.
  bool Write(std::string_view key, std::string_view value);
  // The value of a key; an absent key gets `defaultValue` written and read.
  std::string ReadWithDefault(std::string_view key, std::string_view defaultValue);

  std::string ComDevicePrefix() const;

 private:
  bool Save(const QString& key, const QString& value);
  // The file `name` with `key` set to `value`, all else as it stands now.
  bool Replace(const QString& name, const QString& key, const QString& value);

  QSettings& store_;
  // What this object saved, as it saved it: QSettings notices a file put in
  // place of its own only by size and modification time.
  std::map<QString, QString> saved_;
  FailureNotice notice_;
  bool failureTold_ = false;
  // The last save failed because another program held the store's lock
  // for longer than a save waits.
  bool lockGaveUp_ = false;
};

// The user's own store of application "CommTest" (on Linux
// ~/.config/CommTest/CommTest.conf), the one the program keeps its settings in.
std::unique_ptr<QSettings> OpenUserSettings();

// The fields of "SoftSeting": delay, meter address, parameter count,
// protocol index, meter index and the database flag (1 local, 0 network).
struct SoftSettings {
  std::string delayTime;
  std::string meterAddr;
  std::string dataNub;
  std::optional<int> protocolIndex;  // nothing when the field is no number
  std::optional<int> meterIndex;
  int databaseFlag = 1;
};
// Fields are taken from the front, each up to the next blank; the database
// flag is the last character of the whole value. A missing field stays empty.
SoftSettings ParseSoftSettings(std::string_view value);
std::string SoftSettingsText(const SoftSettings& settings);

// The five port boxes: port, baud rate, data bits, parity word, stop bits.
using PortBoxes = std::array<std::string, 5>;
enum PortBox { kPortBox = 0, kBaudBox = 1, kDataBitsBox = 2, kParityBox = 3, kStopBitsBox = 4 };

// The parity words of the parity box and their letters.
std::optional<char> ParityLetter(std::string_view word);  // "无校验" -> 'N'
std::string ParityWord(char letter);                     // 'N' -> "无校验"; empty for others

// A stored "CommPort" value ("9600,N,8,1 COM1") split into the settings text
// and the port name.
struct CommPortValue {
  std::string settings;
  std::string port;
};
CommPortValue SplitCommPort(std::string_view value);

// The boxes filled from a settings text the port holds and a port name; a
// parity letter without a word leaves that box as it was.
void FillPortBoxes(PortBoxes& boxes, std::string_view settingsText, std::string_view portName);
// The settings text of the boxes ("9600,N,8,1"); nothing when the parity box
// holds none of the three words or the parts make no settings the port takes.
std::optional<std::string> PortBoxesSettings(const PortBoxes& boxes);

// The step of the delay spinner for the delay text now in its box: the
// power of ten of the leading digit, one lower when the value is exactly that
// power (so 1000 steps down to 900, not 0); `current` for 0 or more than 5
// digits.
int DelaySpinnerStep(std::string_view delayText, int current);

}  // namespace mainwindow
