// The emulated SATA SSD: one dispatcher over an opcode table of handler + flags. The handlers live
// in one file per concern: Identify.cpp, Smart.cpp, Transfers.cpp (READ/WRITE/FLUSH) and Drive.cpp
// (the dispatcher and the commands that cost nothing), Security.cpp (the security feature set),
// Vendor.cpp and Eeprom.cpp (the maker's vendor-unique protocol). Later command sets come as new
// rows of the table in Drive.cpp and handlers in files of their own.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "platform/drive/AtaDrive.h"
#include "platform/drive/Command.h"
#include "platform/drive/Description.h"
#include "platform/drive/Faults.h"
#include "platform/drive/Identify.h"
#include "platform/drive/Io.h"
#include "platform/drive/Security.h"
#include "platform/drive/Smart.h"
#include "platform/drive/Vendor.h"

namespace drive {

class Drive : public AtaDrive {
 public:
  // `image` is the sparse sector image (created on the first write).
  // `image` is the sparse sector image (created on the first write); the security state and the
  // SMART counts are kept beside it (<stem>.security.json, <stem>.smart.json). Throws
  // std::runtime_error when a kept state file cannot be read.
  Drive(DriveDescription description, std::filesystem::path image);
  ~Drive() override;

  AtaOutcome Execute(const AtaRequest& request) override;
  void PowerCycle() override;
  bool Present() const override;
  std::uint64_t SectorCount() const override;
  double TransferSeconds(std::uint64_t bytes) const override;

  // Command handlers: each moves its data through `command` and ends a failure through one of its
  // error helpers; the dispatcher sets the status register.
  void IdentifyDevice(Command& command);  // 0xEC
  void Smart(Command& command);           // 0xB0
  void ReadSectors(Command& command);     // 0x20, 0x24, 0x25, 0xC8
  void WriteSectors(Command& command);    // 0x30, 0x34, 0x35, 0xCA
  void FlushCache(Command& command);      // 0xE7, 0xEA
  void DataSetManagement(Command& command);  // 0x06: TRIM
  void CheckPowerMode(Command& command);  // 0xE5
  void Accept(Command& command);          // commands that cost nothing
  // The vendor-unique protocol (Vendor.cpp, Eeprom.cpp); aborted by drives of other lines.
  void VendorUnique(Command& command);    // 0xFF: parameter block (0xFC) and its answer (0xFD)
  void WriteBuffer(Command& command);     // 0xE8: protocol 2's parameter block
  void ReadBuffer(Command& command);      // 0xE4: the EEPROM and protocol 2's answers

  // The security feature set (Security.cpp).
  void SecuritySetPassword(Command& command);      // 0xF1
  void SecurityUnlock(Command& command);           // 0xF2
  void SecurityErasePrepare(Command& command);     // 0xF3
  void SecurityEraseUnit(Command& command);        // 0xF4
  void SecurityFreezeLock(Command& command);       // 0xF5
  void SecurityDisablePassword(Command& command);  // 0xF6

 private:
  // Sectors a command of this addressing reaches: 28-bit commands stop at 0x0FFFFFFF.
  std::uint64_t Reachable(bool lba48) const;
  // Rebuilds the cached IDENTIFY page after a change of state it reports.
  void RefreshIdentify();

  // SMART sub-commands (Smart.cpp), by the features register.
  void SmartReadData(Command& command);
  void SmartReadThresholds(Command& command);
  void SmartEnable(Command& command);
  void SmartDisable(Command& command);
  void SmartReturnStatus(Command& command);
  void SaveSmartCounters();

  // Security state (Security.cpp): the description's at power-on, then the kept state file.
  void LoadSecurity();
  void SaveSecurity();
  // What a power-up does to the security state: thaws, locks an enabled drive, restores the
  // password attempts and forgets a prepared erase.
  void PowerOnSecurity();
  // Compares the block's password with the one its identifier names (user or master). A wrong one uses up an attempt
  // (the last sets count expired) and the command ends with ABRT; false then.
  // A mismatch aborts the command and, when `counts`, uses up one of the attempts.
  bool CheckPassword(Command& command, const SecurityBlock& block, bool counts);

  // READ BUFFER under the EEPROM signature (Eeprom.cpp).
  void EepromRead(Command& command);

  const DriveDescription description_;
  SectorStore store_;
  Faults faults_;
  IdentifyState state_;     // what IDENTIFY reports of the drive's state
  IdentifyPage identify_;   // cached page, rebuilt by RefreshIdentify
  SmartCounters counters_;  // the drive's own traffic, added to the SMART raw values
  bool countersChanged_ = false;
  // Security: the flags are in state_.security, the identifier in state_.masterIdentifier.
  Password userPassword_{};
  Password masterPassword_{};
  int attemptsLeft_ = kPasswordAttempts;
  bool erasePrepared_ = false;  // the last command was a successful ERASE PREPARE
  bool eraseArmed_ = false;     // the command running now follows one
  VendorState vendor_;      // the vendor exchange under way and the last failure's sense
  mutable std::mutex mutex_;
};

}  // namespace drive
