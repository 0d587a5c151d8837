// The main function of a window test program: one Qt application object (offscreen unless the
// environment chooses a platform) and the executable placed in a temporary folder, so that files
// "beside the program" (event logs, downloads) never land beside the test binary.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/win32/program.h"
#include "tests/support/TempMachine.h"

namespace testing_support {

inline int RunOffscreenTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  TempFolder programFolder;
  win32::SetProgramFolder(programFolder.path().string());
  const int result = RUN_ALL_TESTS();
  win32::SetProgramFolder("");
  return result;
}

}  // namespace testing_support
