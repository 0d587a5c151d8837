// The device-access object: every drive operation of the system is a member of it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/ErrorTable.h"
#include "device/HiTimer.h"
#include "device/Records.h"
#include "device/TransportBlocks.h"
#include "platform/vcl/Controls.h"
#include "platform/win32/sync.h"
#include "platform/win32/types.h"

// A block of the slot table: the block it owns, its size and the length of the current transfer.
struct BUFFER_SLOT {
  std::uint8_t* data = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;
};

constexpr std::uint32_t kDefaultBufferBytes = 262144;
constexpr int kSlotCount = 5;

AnsiString IntToAnsiString(std::int32_t value);

class DiskDevice {
 public:
  DiskDevice();
  ~DiskDevice();
  DiskDevice(const DiskDevice&) = delete;
  DiskDevice& operator=(const DiskDevice&) = delete;

  // --- object and reply lines ---
  void AppendReplies(ReplyList& replies, std::vector<AnsiString>& lines, std::int32_t colour);
  AnsiString GetLastErrorText();
  std::uint8_t* GetReadBuffer() { return readBuffer_; }
  void StopTest();
  std::uint8_t StopFlag() const { return stopFlag_; }
  void ClearStopFlag() { stopFlag_ = 0; }
  std::uint32_t StopResult() const { return stopResult_; }
  // Inside a catch block: the exception's red lines through the exception scratch.
  void AppendException(ReplyList& replies, const AnsiString& prefix, bool singleOutVcl);

  // --- buffers, random data and checksums ---
  bool ResizeBuffers(std::uint32_t n);
  bool ResizeBuffersKeep(std::uint32_t n, std::uint8_t clear);
  bool ResizeSlotBuffers(std::uint32_t n);
  bool ResizeSlot(std::uint32_t n, std::int32_t index);
  bool ResizeAuxBuffer(std::uint32_t n);
  std::uint32_t NextRandom();
  void Reseed();
  bool FillRandomWords(std::uint8_t* buffer, std::uint32_t n);
  bool FillRandomSector(std::uint8_t* buffer, std::uint32_t n);
  bool FillWriteBufferRandom();
  bool FillWriteBufferSectorPattern();
  static std::uint16_t WordSum(const std::uint8_t* buffer, std::uint32_t n);
  std::uint8_t AppendChecksum(std::uint8_t* buffer, std::uint32_t n);
  std::uint8_t VerifyChecksum(const std::uint8_t* buffer, std::uint32_t n);

  // Read-only views of the buffer set.
  std::uint8_t* ReadBuffer() const { return readBuffer_; }
  std::uint8_t* SecondReadBuffer() const { return readBuffer2_; }
  std::uint8_t* WriteBuffer() const { return writeBuffer_; }
  std::uint8_t* WriteSaveBuffer() const { return writeSaveBuffer_; }
  std::uint8_t* RequestBuffer() const { return requestBuffer_; }
  std::uint32_t ReadLength() const { return readLength_; }
  std::uint32_t ReadCapacity() const { return readCapacity_; }
  std::uint32_t WriteLength() const { return writeLength_; }
  std::uint32_t WriteCapacity() const { return writeCapacity_; }
  std::uint32_t WriteSaveLength() const { return writeSaveLength_; }
  std::uint32_t WriteSaveCapacity() const { return writeSaveCapacity_; }
  std::uint32_t RequestLength() const { return requestLength_; }
  std::uint32_t RequestCapacity() const { return requestCapacity_; }
  const BUFFER_SLOT& Slot(int index) const { return slots_[index]; }
  std::int32_t CurrentSlot() const { return currentSlot_; }
  void SetRandomState(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
    rx_ = x, ry_ = y, rz_ = z, rw_ = w;
  }

  // --- format library bindings ---
  bool LoadFormatEx();
  bool LoadShFormatDrive();
  bool FormatExBound() const { return formatExBound_ != 0; }
  bool ShFormatDriveBound() const { return shFormatBound_ != 0; }

  HiTimer& Timer() { return timer_; }

  // --- ATA transports, the ATA command and its log lines ---

  // --- IDENTIFY ---

  // --- volumes, geometry and drive letters ---

  // --- progress hooks, test targets, DMA transfers, buffer dumps ---
  // The hooks: copy the value to its out-pointer and show the text in the control, each step
  // swallowing its own exception. Run on the GUI thread through the synchronise hook.
  void UpdateLbaView();
  void UpdatePercentView();
  void UpdateLoopView();
  // Engine side: where a run's progress goes (null controls and pointers are skipped).
  void SetProgressTargets(TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl,
                          std::uint64_t* lbaOut, double* percentOut, std::int32_t* loopOut);
  // Engine side: store a value and its text and run the hook, through the synchronise hook when
  // one is installed (returning after it has run), in place otherwise.
  void ReportLba(std::uint64_t lba, const AnsiString& text);
  void ReportPercent(double percent, const AnsiString& text);
  void ReportLoop(std::int32_t pass, const AnsiString& text);
  // Dumps the first `count` bytes (at most the capacity) of the write buffer (buffer 1) or the read
  // buffer (any other value) to a file named after the time; 1, 70 (open failed), 71 or 119.
  std::uint8_t SaveBuf(CRITICAL_SECTION* lock, ReplyList& replies, std::int32_t buffer, const AnsiString& dumpPath,
                       std::uint32_t offset, std::uint32_t count, bool overwrite, bool timeStamped,
                       const AnsiString& baseName, const AnsiString& preferredFolder, const AnsiString& folder,
                       bool pathFlag);
  // The end-of-test step: logs the printer-port address under the lock; 1 or 119.
  std::uint8_t PowerOff(CRITICAL_SECTION* lock, ReplyList& replies, std::uint16_t port, std::uint32_t value);
  const AnsiString& DumpFolder() const { return dumpFolder_; }
  const AnsiString& DumpPreferredFolder() const { return dumpPreferredFolder_; }
  const AnsiString& DumpBaseName() const { return dumpBaseName_; }

  // --- vendor-unique commands, hardware information, EEPROM ---

  // --- SMART, drive status reads, secure erase ---

  using SynchronizeHook = std::function<void(const std::function<void()>& procedure)>;
  void SetSynchronizeHook(SynchronizeHook hook) { synchronize_ = std::move(hook); }

 private:
  void Initialize();
  void RunProgressHook(void (DiskDevice::*hook)());
  void ReleaseBuffers();
  // Grows one block to n bytes keeping its first `keep` bytes; the old block is freed either way.
  static std::uint8_t* GrowKeep(std::uint8_t* old, std::uint32_t keep, std::uint32_t n);

  // 1. slot table
  BUFFER_SLOT slots_[kSlotCount];
  // 2. current slot; the write buffer is always its block
  std::int32_t currentSlot_ = 0;
  // 3. buffer pointers
  std::uint8_t* readBuffer_ = nullptr;
  std::uint8_t* readBuffer2_ = nullptr;
  std::uint8_t* writeBuffer_ = nullptr;
  std::uint8_t* writeSaveBuffer_ = nullptr;
  std::uint8_t* requestBuffer_ = nullptr;
  // 4. lengths and capacities
  std::uint32_t readLength_ = 0;
  std::uint32_t writeLength_ = 0;
  std::uint32_t writeSaveLength_ = 0;
  std::uint32_t readCapacity_ = 0;
  std::uint32_t writeCapacity_ = 0;
  std::uint32_t writeSaveCapacity_ = 0;
  std::uint32_t requestLength_ = 0;
  std::uint32_t requestCapacity_ = 0;
  // 5. random generator state
  std::uint32_t rx_ = 0, ry_ = 0, rz_ = 0, rw_ = 0;
  // 6. transport work area
  DEVICE_TRANSPORT_AREA transport_;
  // 7. geometry
  std::uint64_t cylinders_ = 0;
  std::uint64_t tracksPerCylinder_ = 0;
  std::uint64_t sectorsPerTrack_ = 0;
  std::uint64_t bytesPerSector_ = 0;
  std::uint64_t totalBytes_ = 0;
  // 8. format bindings
  FARPROC formatEx_ = nullptr;
  FARPROC enableVolumeCompression_ = nullptr;
  FARPROC shFormatDrive_ = nullptr;
  HMODULE fmifsModule_ = nullptr;
  HMODULE shell32Module_ = nullptr;
  std::uint8_t formatExBound_ = 0;
  std::uint8_t shFormatBound_ = 0;
  // 9. the device's own timer
  HiTimer timer_;
  // 10. IDENTIFY texts
  const std::uint8_t* identifyData_ = nullptr;
  AnsiString modelNumber_, firmwareRevision_, productId_, serialNumber_, modelVendor_,
      modelProduct_, worldWideName_;
  // 11. dump-name texts (never set)
  AnsiString dumpFolder_, dumpPreferredFolder_, dumpBaseName_;
  // 12. progress hooks
  TTextTarget* lbaControl_ = nullptr;
  AnsiString lbaText_;
  std::uint64_t lbaValue_ = 0;
  TTextTarget* percentControl_ = nullptr;
  AnsiString percentText_;
  double percentValue_ = 0.0;
  TTextTarget* loopControl_ = nullptr;
  AnsiString loopText_;
  std::int32_t loopValue_ = 0;
  std::uint64_t* lbaOut_ = nullptr;
  double* percentOut_ = nullptr;
  std::int32_t* loopOut_ = nullptr;
  // 13. stop request (written by the GUI thread, read by the test thread)
  std::atomic<std::uint8_t> stopFlag_{0};
  std::uint32_t stopResult_ = kResultUserCancel;
  // 14. write-history entry under construction
  ACCESS_STEP historyEntry_;
  // 15. dump-line fields of the test log
  AnsiString dumpText1_;
  std::uint64_t dumpNumber1_ = 0;
  AnsiString dumpText2_;
  std::uint64_t dumpNumber2_ = 0;
  AnsiString dumpText3_, dumpText4_;
  // 16. firmware name of the last vendor read
  AnsiString firmwareName_;
  // 17. command history (off: nothing sets the pointer)
  void* commandHistory_ = nullptr;
  // 18. hardware information (filled by the vendor reads)
  // 19. pattern sector
  std::uint8_t patternSector_[512] = {};
  // 20. exception scratch
  AnsiString lastErrorText_;
  MESSAGE_REPLY exceptionReply_;
  // 21. security parameter block
  std::uint8_t securityBlock_[36] = {};
  // 22. IDENTIFY record of the last IDENTIFY
  IDENTIFY identify_;
  // 23. vendor protocol selector
  std::int32_t vendorProtocol_ = 1;
  // 24-26. drive letters
  DRIVE_NAME_LETTER driveLetterEntry_;
  std::vector<DRIVE_NAME_LETTER> driveLetterMap_;
  std::vector<std::string> testDriveLetters_;
  // 27. synchronise hook
  SynchronizeHook synchronize_;
};
