// What the main program asks of the platform: named mutexes, the device-change broadcast of the
// machine, the shell service, its own version resource and the user's language.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/fileversion.h"
#include "platform/win32/handles.h"
#include "platform/win32/messages.h"
#include "platform/win32/mutex.h"
#include "platform/win32/shell.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Records the broadcasts it receives while registered.
class Receiver {
 public:
  // The callback holds log by reference, so log must outlive the receiver; name is copied. Each
  // entry reads name:message:wParam. When lParam is not null, the volume header's size, device
  // type and unit mask follow.
  explicit Receiver(std::vector<std::string>& log, std::string name) {
    id_ = win32::AddBroadcastReceiver([&log, name](UINT message, WPARAM wParam, LPARAM lParam) {
      std::string entry = name + ":" + std::to_string(message) + ":" + std::to_string(wParam);
      if (const auto* h = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)) {
        entry += ":" + std::to_string(h->dbcv_size) + ":" + std::to_string(h->dbcv_devicetype) + ":" +
                 std::to_string(h->dbcv_unitmask);
      }
      log.push_back(entry);
    });
  }
  // Unregisters on destruction, so a receiver hears broadcasts only inside its scope.
  ~Receiver() { win32::RemoveBroadcastReceiver(id_); }

 private:
  int id_;
};

}  // namespace

// b leaves before the second broadcast and a before the third, so the entries are a and b, then a
// alone, then nothing. 537 is WM_DEVICECHANGE and 7 is DBT_DEVNODES_CHANGED.
TEST(Broadcast, EveryReceiverGetsTheMessageInTheOrderTheyCame) {
  std::vector<std::string> log;
  {
    Receiver a(log, "a");
    {
      Receiver b(log, "b");
      win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }
    win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a:537:7", "b:537:7", "a:537:7"}));
}

TEST(Broadcast, AReceiverRemovedByAnEarlierOneGetsNothing) {
  std::vector<std::string> log;
  // second is captured by reference, so the first receiver removes the id assigned after it was
  // registered.
  int second = 0;
  const int first = win32::AddBroadcastReceiver([&](UINT, WPARAM, LPARAM) {
    log.push_back("first");
    win32::RemoveBroadcastReceiver(second);  // a window closed by the message
  });
  second = win32::AddBroadcastReceiver([&](UINT, WPARAM, LPARAM) { log.push_back("second"); });
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  // Removes the first receiver so that no callback capturing these locals outlives the test.
  win32::RemoveBroadcastReceiver(first);
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

// In the entries, 32768 is arrival, 32772 is removal complete and device type 2 is a volume. The
// unit mask sets bit n for the n-th letter, so A is 1, E is 16 and Z is 2^25 = 33554432. A
// lowercase letter or a missing backslash is accepted. An empty root, a device path or a
// non-letter is not sent, and the call returns false.
TEST(Machine, AnnouncesAVolumesArrivalAndRemovalToEveryWindow) {
  TempMachine m(json::object());
  std::vector<std::string> log;
  Receiver window(log, "w");
  const std::string size = std::to_string(sizeof(DEV_BROADCAST_VOLUME));
  struct Case {
    bool arrival;
    const char* root;
    bool sent;
    std::string entry;
  } cases[] = {
      {true, "E:\\", true, "w:537:32768:" + size + ":2:16"},
      {false, "e:", true, "w:537:32772:" + size + ":2:16"},
      {true, "A:\\", true, "w:537:32768:" + size + ":2:1"},
      {true, "Z:", true, "w:537:32768:" + size + ":2:33554432"},
      {true, "", false, ""},
      {true, "\\\\.\\PhysicalDrive1", false, ""},
      {false, "1:\\", false, ""},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(m->AnnounceVolumeChange(c.arrival, c.root), c.sent) << c.root;
    EXPECT_EQ(log, c.sent ? std::vector<std::string>{c.entry} : std::vector<std::string>{}) << c.root;
  }
}

TEST(Mutex, ANameLastsWhileAHandleOfItIsOpen) {
  // The default backend keeps names within the process; the machine keeps them in its folder.
  for (bool onMachine : {false, true}) {
    std::unique_ptr<TempMachine> m;
    if (onMachine) m = std::make_unique<TempMachine>(json::object());
    SCOPED_TRACE(onMachine ? "machine" : "default backend");
    HANDLE first = CreateMutexA(nullptr, TRUE, "Global\\Program");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Opening an existing name gives a handle and ERROR_ALREADY_EXISTS. The releases below show it
    // added no ownership, since first releases once and then fails.
    HANDLE second = CreateMutexA(nullptr, TRUE, "Global\\Program");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A different name is a separate mutex, made here without an owner.
    HANDLE other = CreateMutexA(nullptr, FALSE, "Other");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Another thread (as another process would) does not own it.
    std::thread([&] {
      EXPECT_FALSE(ReleaseMutex(second));
      EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_FALSE(ReleaseMutex(other));  // made without an owner
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_FALSE(ReleaseMutex(first));  // released once, owned once
    // Closing every handle frees the name, so creating it again reports ERROR_SUCCESS.
    for (HANDLE h : {first, second, other}) CloseHandle(h);
    HANDLE again = CreateMutexA(nullptr, TRUE, "Global\\Program");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
  }
}

TEST(Mutex, UnnamedMutexesAreNeverShared) {
  // A null name and an empty name each make a new, unshared mutex, so both are owned and released
  // separately.
  HANDLE a = CreateMutexA(nullptr, TRUE, nullptr);
  HANDLE b = CreateMutexA(nullptr, TRUE, "");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_TRUE(ReleaseMutex(b));
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Mutex, ReleasingSomethingElseFails) {
  // A handle value never returned by CreateMutexA.
  EXPECT_FALSE(ReleaseMutex(reinterpret_cast<HANDLE>(0x7777)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Once the recorder's scope ends, ShellExecuteA returns 32 or less, which ShellExecute uses to
// mean failure.
TEST(Shell, RequestsGoToTheInstalledServiceOrFail) {
  {
    // While the recorder is in scope, every ShellExecuteA call is recorded and answered with 42,
    // and null arguments are recorded as empty strings.
    win32::ScopedShellRecorder recorder(42);
    EXPECT_EQ(win32::ShellResult(ShellExecuteA(nullptr, "open", "Sorvanta_check.exe", nullptr, nullptr, SW_SHOWNORMAL)),
              42);
    EXPECT_EQ(win32::ShellResult(ShellExecuteA(nullptr, nullptr, "http://host/a?b", "x y", "C:\\", SW_HIDE)), 42);
    const auto r = recorder.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].operation, "open");
    EXPECT_EQ(r[0].file, "Sorvanta_check.exe");
    EXPECT_EQ(r[0].parameters, "");
    EXPECT_EQ(r[0].directory, "");
    EXPECT_EQ(r[0].showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(r[1].operation, "");
    EXPECT_EQ(r[1].file, "http://host/a?b");
    EXPECT_EQ(r[1].parameters, "x y");
    EXPECT_EQ(r[1].directory, "C:\\");
    EXPECT_EQ(r[1].showCommand, SW_HIDE);
  }
  // Without a service nothing is opened.
  EXPECT_LE(win32::ShellResult(ShellExecuteA(nullptr, "open", "Sorvanta_check.exe", nullptr, nullptr, SW_SHOWNORMAL)),
            32);
}

TEST(FileVersion, TheProgramsOwnVersionComesBeforeTheMachines) {
  TempMachine m(json::parse(R"({"windows": {"fileVersions": {"/opt/prog/Sorvanta": "9.9.9.9"}}})"));
  auto version = [](const char* path) -> std::string {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return "none";
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return "unreadable";
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length)) return "no fixed info";
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    return std::to_string(info->dwFileVersionMS >> 16) + "." + std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
           std::to_string(info->dwFileVersionLS >> 16) + "." + std::to_string(info->dwFileVersionLS & 0xFFFF);
  };
  EXPECT_EQ(version("/opt/prog/Sorvanta"), "9.9.9.9");
  // A registered version of the program's own module overrides the machine description.
  // Registering an empty string removes the override again.
  win32::RegisterModuleVersion("/opt/prog/Sorvanta", "1.1.4.0");
  EXPECT_EQ(version("/opt/prog/Sorvanta"), "1.1.4.0");
  win32::RegisterModuleVersion("/opt/prog/Sorvanta", "");
  EXPECT_EQ(version("/opt/prog/Sorvanta"), "9.9.9.9");
  // A path known to neither gives size 0, and GetLastError reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(version("/opt/prog/Other"), "none");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Machine, NamesTheUsersLanguageWhenItsDescriptionDoes) {
  WORD language = 0;
  {
    // languageId 1041 is 0x0411 when read back as a WORD.
    TempMachine m(json::parse(R"({"windows": {"languageId": 1041}})"));
    ASSERT_TRUE(m->UserDefaultLanguage(&language));
    EXPECT_EQ(language, 0x0411);
  }
  // For a description without languageId, UserDefaultLanguage returns false.
  TempMachine m(json::parse(R"({"windows": {"major": 6}})"));
  EXPECT_FALSE(m->UserDefaultLanguage(&language));
}
