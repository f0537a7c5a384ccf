// The status bar's clock, as the cycle and the editions built on it show it.
#pragma once

#include <QDateTime>

#include <string>

namespace mainwindow {

// "YYYY年MM月DD日  HH:MM:SS"
std::string ClockText(const QDateTime& now);

}  // namespace mainwindow
