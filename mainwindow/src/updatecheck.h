// The start-up check for a newer program file on the server, and the
// updater it starts.
#pragma once

#include <QDateTime>

#include <filesystem>
#include <string_view>

namespace mainwindow {

inline constexpr std::string_view kUpdateQuestion = "本软件有一个最新的版本,您需要更新吗？";
inline constexpr std::string_view kUpdaterMissingMessage =
    "无法启动更新程序 Renovik,本软件将继续运行！";
inline constexpr std::string_view kUpdaterFileName = "Renovik";

// True when the server time is in a later minute than the local one
// (seconds are not compared); false when either is invalid.
bool IsNewerToTheMinute(const QDateTime& local, const QDateTime& server);

// The local and the server copy of the program file named by the network
// settings: the program folder's and the server folder's "<user>.EXE".
struct ProgramCopies {
  std::filesystem::path local;
  std::filesystem::path server;
};
ProgramCopies ProgramCopiesOf(const std::filesystem::path& programFolder, std::string_view dbServer,
                              std::string_view dbUser);

// Compares the modification times of the two copies; false when either
// cannot be read.
bool HasNewerVersion(const ProgramCopies& copies);

// Starts the updater of the program folder, detached and without arguments;
// false when it is missing or does not start.
bool StartUpdater(const std::filesystem::path& programFolder);

}  // namespace mainwindow
