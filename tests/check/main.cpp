// The companion's tests run offscreen inside one Qt application object, the executable placed in
// a temporary folder (its drive event log lands there).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/win32/program.h"
#include "tests/support/TempMachine.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::TempFolder programFolder;
  win32::SetProgramFolder(programFolder.path().string());
  const int result = RUN_ALL_TESTS();
  win32::SetProgramFolder("");
  return result;
}
