// Single instance: a second start of the program hands over to the running one and ends.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "platform/win32/errors.h"
#include "platform/win32/handles.h"
#include "platform/win32/mutex.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

// Runs the program Sorvanta on the folder's machine and serves this process's messages until it
// has ended.
struct SecondStart {
  // Exit code of the second start, or -1 when it did not end normally, so a crashed child is never
  // read as a clean hand-over.
  int exitCode = -1;
  QByteArray output;
};

SecondStart RunSecondStart(const std::filesystem::path& machineFolder) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child uses the same machine folder as this test, so it knocks on the door that the test
  // opens for that folder.
  env.insert("SORVANTA_MACHINE", QString::fromStdString(machineFolder.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(env);
  process.start(SORVANTA_EXE, {});
  EXPECT_TRUE(process.waitForStarted());
  // The child is waited on by serving events rather than by blocking, because the door that
  // answers its knock runs in this process.
  EXPECT_TRUE(PumpUntil([&] { return process.state() == QProcess::NotRunning; }));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

}  // namespace

TEST_F(MainWindowTest, SecondStartRestoresTheFirstInstanceAndExits) {
  Start(DemoMachine());
  const std::filesystem::path folder = (*machine)->Folder();
  // The test takes and owns the named mutex itself, so the child started later finds it already
  // held and acts as a second start.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kProgramName);
  ASSERT_NE(mutex, nullptr);
  // ERROR_SUCCESS shows the mutex was newly created here and not found already held by some other
  // process.
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  app::InstanceDoor door(folder, kProgramName, ActivateRunningInstance);
  ASSERT_TRUE(door.Listening());
  ShowAndActivate();
  std::vector<std::pair<WPARAM, LPARAM>> activations;
  // Each activation message is recorded with its two parameters, and every message is still passed
  // on to the previous procedure, so the form's own handling is kept.
  TWndMethod previous = form->WindowProc;
  form->WindowProc = [&](TMessage& m) {
    if (m.Msg == kActivationMessage) activations.emplace_back(m.WParam, m.LParam);
    previous(m);
  };
  // Hiding to the tray first lets the checks below tell that the second start really brought the
  // window back.
  form->lbMiniClick(form->lbMini);  // into the tray
  ASSERT_TRUE(form->RzTrayIcon1->Minimized());

  const SecondStart second = RunSecondStart(folder);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(second.output.isEmpty()) << second.output.toStdString();
  // The first instance is back, in front, and got the activation message (which changes nothing).
  EXPECT_FALSE(form->RzTrayIcon1->Minimized());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  // Exactly one activation message arrives, and both of its parameters are 119.
  EXPECT_EQ(activations, (std::vector<std::pair<WPARAM, LPARAM>>{{119, 119}}));
  EXPECT_EQ(form->currentTab, 1);
  CloseHandle(mutex);
}

TEST_F(MainWindowTest, SecondStartBeforeTheWindowExistsEndsWithoutEffect) {
  // The machine is made without Start, so no application and no main form exist when the knock
  // arrives; the callback still has to return normally.
  machine = std::make_unique<testing_support::TempMachine>(DemoMachine());
  const std::filesystem::path folder = (*machine)->Folder();
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kProgramName);
  int knocks = 0;
  app::InstanceDoor door(folder, kProgramName, [&] {
    ++knocks;
    ActivateRunningInstance();  // no application, no window yet
  });
  const SecondStart second = RunSecondStart(folder);
  EXPECT_EQ(second.exitCode, 0);
  // The second start knocked exactly once and still ended with exit code 0.
  EXPECT_EQ(knocks, 1);
  CloseHandle(mutex);
}

TEST(SingleInstance, TheMutexLastsAsLongAsTheFirstInstanceHoldsIt) {
  testing_support::TempMachine m(MachineWithoutDisks());
  HANDLE first = CreateMutexA(nullptr, TRUE, kProgramName);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, TRUE, kProgramName);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The second handle was opened on a mutex that already existed, so releasing it fails; only the
  // first holder can release it.
  EXPECT_FALSE(ReleaseMutex(second));  // the second start does not own it
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(second);
  EXPECT_TRUE(ReleaseMutex(first));
  CloseHandle(first);
  // The first instance has ended: a new start is a first instance again.
  HANDLE again = CreateMutexA(nullptr, TRUE, kProgramName);
  // Once both handles are closed and the first one has been released, creating the mutex reports
  // ERROR_SUCCESS again.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST(SingleInstance, AKnockWithoutARunningInstanceFindsNoDoor) {
  testing_support::TempFolder folder;
  // Nothing listens under a fresh, empty folder, so Knock returns false.
  EXPECT_FALSE(app::InstanceDoor::Knock(folder.path(), kProgramName));
}

TEST(SingleInstance, TheDoorsNameFitsASocketAddressWhateverTheFolder) {
  testing_support::TempFolder folder;
  const std::string shortName = app::InstanceDoor::SocketName(folder.path(), kProgramName);
  // A short folder gives the plain path of Sorvanta.instance inside that folder.
  EXPECT_EQ(shortName, (folder.path() / "Sorvanta.instance").string());
  const std::filesystem::path deep = folder.path() / std::string(120, 'x');
  const std::string longName = app::InstanceDoor::SocketName(deep, kProgramName);
  // A folder name of 120 characters forces the name down to at most 100 characters, yet folders
  // that differ by one character still get different names.
  EXPECT_LE(longName.size(), 100u);
  EXPECT_NE(longName, app::InstanceDoor::SocketName(folder.path() / std::string(121, 'x'), kProgramName));
}
