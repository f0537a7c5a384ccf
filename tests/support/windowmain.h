// The main() of a window suite: offscreen unless told otherwise (test
// discovery runs it without the test environment).
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace testsupport {

inline int RunWindowTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace testsupport
