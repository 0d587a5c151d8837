// A main window on a small simulated machine: the machine in a temporary folder, message boxes
// and shell requests recorded, the application object and the window made as the program makes them.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "platform/drive/AtaDrive.h"
#include "platform/machine/Machine.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/shell.h"
#include "tests/support/TempMachine.h"

namespace app_tests {

using nlohmann::json;

// Serves the GUI thread's messages until `done` holds. The limit only keeps a broken test from
// hanging; no test asserts on time.
inline bool PumpUntil(const std::function<bool()>& done) {
  QDeadlineTimer limit(60000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    vcl::CheckSynchronize();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

inline json DemoMachine() { return json::parse(machine::Machine::DemoDescription()); }

// The demo machine with some of its disks taken out (by disk number): their device-tree nodes,
// disks and volumes go.
json DemoMachineWithout(const std::vector<int>& numbers);
// The demo machine whose drives all carry other makers' models.
json DemoMachineWithoutSupportedDrives();
// A machine with Windows answers and nothing else: no disk at all.
json MachineWithoutDisks(int languageId = 0x0409);

// The selector's item texts.
std::vector<std::string> SelectorItems(TfrmMainForm& form);
// The instruction texts of the recorded dialogs.
std::vector<std::string> Instructions(const vcl::ScopedDialogService& dialogs);

// Where a label draws its text (in its parent's coordinates): the text's extent placed by the
// label's alignment, wider or taller than the label when it does not fit.
QRect DrawnText(const TLabel& label);
// The corners of the label's drawn text that lie outside the ring's free circle ("" when none),
// for a failure's message.
std::string OutsideRing(const TLabel& label, const TAdvCircularProgress& ring);

// Passes every command on to the drive it wraps and keeps their command bytes (any thread):
// put in front of a machine disk's drive to see what reached it.
class CommandLog : public drive::AtaDrive {
 public:
  explicit CommandLog(std::shared_ptr<drive::AtaDrive> inner) : inner_(std::move(inner)) {}
  drive::AtaOutcome Execute(const drive::AtaRequest& request) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(request.current[6]);
    }
    return inner_->Execute(request);
  }
  void PowerCycle() override { inner_->PowerCycle(); }
  bool Present() const override { return inner_->Present(); }
  std::uint64_t SectorCount() const override { return inner_->SectorCount(); }
  double TransferSeconds(std::uint64_t bytes) const override { return inner_->TransferSeconds(bytes); }
  std::vector<std::uint8_t> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(commands_, {});
  }

 private:
  std::shared_ptr<drive::AtaDrive> inner_;
  std::mutex mutex_;
  std::vector<std::uint8_t> commands_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Makes the machine and the window (the application object's form factory runs the constructor
  // and FormCreate).
  void Start(const json& description) {
    application.reset();
    machine.reset();  // one machine installed at a time
    machine = std::make_unique<testing_support::TempMachine>(description);
    application = std::make_unique<TApplication>();
    application->Initialize();
    application->CreateForm(form);
  }
  // Shows the window and serves messages until its first activation has run.
  void ShowAndActivate() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return !form->deviceChangeBlocked; }));
  }
  void TearDown() override {
    application.reset();  // deletes the forms
    machine.reset();
  }

  vcl::ScopedDialogService dialogs;
  win32::ScopedShellRecorder shell;
  std::unique_ptr<testing_support::TempMachine> machine;
  std::unique_ptr<TApplication> application;
  TfrmMainForm* form = nullptr;
};

}  // namespace app_tests
