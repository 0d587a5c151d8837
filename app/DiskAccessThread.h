// The test thread (unit DiskAccessThread): runs one drive test from the window's parameter record
// and reports into its result record. The test kind chooses the runner; each runner hands the
// records' fields and the drive's values to its test entry in that entry's argument order.
#pragma once
#include <cstdint>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "discovery/HardDrive.h"
#include "platform/vcl/Threads.h"

class DiskAccess : public TThread {
 public:
  // Stores the four borrowed objects, lends the device this thread's synchronise call (progress
  // is applied on the GUI thread) and starts at once. The caller has filled `params`, reset `reply`
  // and set its onComplete. The thread frees itself after its termination handler.
  DiskAccess(HARD_DRIVE* drive, DiskDevice* device, PARAM_LIST* params, REPLY_LIST* reply);
  ~DiskAccess() override = default;

  // GUI thread: asks the running test to stop (the device's stop flag, held until the run ends, so
  // that a request at any moment of the run is honoured; a running wait of the device's own timer
  // is cancelled). Does not wait.
  void StopAccess();
  // OnTerminate: takes the synchronise hook and a held stop request back from the device, then
  // calls reply->onComplete; an exception of the callback is swallowed.
  void AccessTerminated(TThread* Sender);
  // The bus flags by the drive's whole bus text, exact case; at most one is set.
  void GetBusFlags(std::uint8_t& busIsScsi, std::uint8_t& busIsUsbOrSas, std::uint8_t& busIsRaid);
  // Names the calling thread "DiskAccess" for a debugger.
  void SetThreadName();

  // One runner per test kind: the entry called with the records' fields; its result in reply->result.
  void RunSeqRead();
  void RunSeqWrite();
  void RunRandomRead();
  void RunRandomWrite();

 protected:
  void Execute() override;

 private:
  HARD_DRIVE* drive;
  DiskDevice* device;
  PARAM_LIST* params;
  REPLY_LIST* reply;
};
