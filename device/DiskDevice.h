// The device-access object: every drive operation of the system is a member of it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/AtaAddressing.h"
#include "device/DevicePathCall.h"
#include "device/ErrorTable.h"
#include "device/HiTimer.h"
#include "device/Records.h"
#include "device/SmartAttribute.h"
#include "device/TransportBlocks.h"
#include "device/VendorRecords.h"
#include "platform/vcl/Controls.h"
#include "platform/win32/storage.h"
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

// Opens a disk or volume path and reads the device number behind it: "\\.\PhysicalDriveN".
// False when the path does not open or the query fails.
bool PhysicalDrivePathOf(const std::string& path, std::string& physicalDrivePath);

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
  // The stop flag itself, for a timer whose waits a stop request ends (HiTimer::StopWith).
  const std::atomic<std::uint8_t>* StopFlagSource() const { return &stopFlag_; }
  // Clears the stop flag, unless a held stop request keeps it raised.
  void ClearStopFlag() {
    if (!stopHeld_) stopFlag_ = 0;
    if (stopHeld_) stopFlag_ = 1;  // held meanwhile (HoldStop raises the hold before the flag)
  }
  // A stop request that stays raised until ReleaseStop: a test run's own clearing at its start or
  // after acting on it leaves it standing, so a request made at any moment of a run (also before
  // its engine has started) ends it. Sets the flag and the stop code as StopTest does.
  void HoldStop();
  // Drops a held stop request and lowers the flag (the run it was meant for has ended).
  void ReleaseStop();
  bool StopHeld() const { return stopHeld_ != 0; }
  std::uint32_t StopResult() const { return stopResult_; }
  // Inside a catch block: the exception's red lines through the exception scratch.
  void AppendException(ReplyList& replies, const AnsiString& prefix, bool singleOutVcl);
  // Inside a catch block: the one red line `text` + the system error text, through the exception
  // scratch.
  void AppendExceptionLine(ReplyList& replies, const AnsiString& text);

  // --- buffers, random data and checksums ---
  bool ResizeBuffers(std::uint32_t n);
  bool ResizeBuffersKeep(std::uint32_t n, std::uint8_t clear);
  bool ResizeSlotBuffers(std::uint32_t n);
  bool ResizeSlot(std::uint32_t n, std::int32_t index);
  bool ResizeAuxBuffer(std::uint32_t n);
  std::uint32_t NextRandom();
  void Reseed();
  bool FillRandomWords(std::uint8_t* buffer, std::uint32_t n);
  // FillRandomWords without the reseed: the words from the generator's current state, which ends
  // where n/2 calls of NextRandom would leave it.
  void FillWordsFromGenerator(std::uint8_t* buffer, std::uint32_t n);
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
  // Images are 8-byte register images (features/error, count, LBA low, mid, high, device,
  // command/status, reserved). Direction: kDataOut, kDataIn or kNoData. Selectors and flags are on
  // only when exactly 1. Every transport returns a result-table code and appends its lines.

  // Sends one ATA command through the transport the addressing values choose. Checks the data
  // lengths against the command table first (result 4 and one red line on a contradiction; with
  // skipChecks 1 only the no-data checks apply). Incoming data is left in the read buffer, outgoing
  // data is taken from the write buffer; the returned images go to the addressing outputs. 0 when
  // the chosen path sends nothing, else the transport's result.
  std::uint8_t ATA(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                   std::int32_t command, std::int32_t features, std::int32_t count,
                   std::int32_t lbaLow, std::int32_t lbaMid, std::int32_t lbaHigh,
                   std::int32_t device, std::int32_t inLength, std::int32_t outLength,
                   std::int32_t randomFill, std::int32_t directPortValue,
                   std::int32_t directPortOption, std::int32_t patternFill, std::int32_t force48Bit,
                   std::int32_t force28Bit, std::int32_t skipChecks);

  // IOCTL_IDE_PASS_THROUGH: the current image and up to 512 incoming bytes (into the read buffer);
  // 1, 15, 29, 30, 31, 32 or 137. The pattern selector is not used. Exceptions of the call pass.
  std::uint8_t IdePassThrough(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, const std::uint8_t* current,
                              std::uint32_t inLength, std::int32_t patternFill);
  // IOCTL_ATA_PASS_THROUGH, object form (read buffer / write buffer): 1, 15, 16, 34, 35, 36, 38, 137.
  std::uint8_t AtaPassThrough(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, const std::uint8_t* previous,
                              const std::uint8_t* current, std::int32_t direction,
                              std::uint32_t length, std::int32_t randomFill, std::int32_t is48Bit,
                              std::int32_t timeoutSeconds, std::int32_t patternFill);
  // Caller-buffer form: the data moves through `buffer` (null: 105, no line); no send lines
  // before the call.
  std::uint8_t AtaPassThrough(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, std::uint8_t* buffer,
                              const std::uint8_t* previous, const std::uint8_t* current,
                              std::int32_t direction, std::uint32_t length, std::int32_t randomFill,
                              std::int32_t is48Bit, std::int32_t timeoutSeconds,
                              std::int32_t patternFill);
  // IOCTL_ATA_PASS_THROUGH_DIRECT, object form: the request points at the read or write buffer;
  // 1, 15, 16, 39, 40, 41, 43. IDENTIFY DEVICE with ERR set passes on a valid signed block.
  std::uint8_t AtaPassThroughDirect(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                    std::uint8_t* currentOut, const std::uint8_t* previous,
                                    const std::uint8_t* current, std::int32_t direction,
                                    std::uint32_t length, std::int32_t randomFill,
                                    std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                    std::int32_t patternFill);
  // Caller-buffer form: the request points at `buffer` (null: 105); lines only on a failure.
  std::uint8_t AtaPassThroughDirect(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                    std::uint8_t* currentOut, std::uint8_t* buffer,
                                    const std::uint8_t* previous, const std::uint8_t* current,
                                    std::int32_t direction, std::uint32_t length,
                                    std::int32_t randomFill, std::int32_t is48Bit,
                                    std::int32_t timeoutSeconds, std::int32_t patternFill);
  // IOCTL_SCSI_PASS_THROUGH with an ATA PASS-THROUGH CDB, at most 16384 data bytes:
  // 1, 15, 16, 153, 155, 157, 158, 162. Status and sense lines only on a status error.
  std::uint8_t ScsiPassThrough(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                               std::uint8_t* currentOut, const std::uint8_t* previous,
                               const std::uint8_t* current, std::int32_t direction,
                               std::uint32_t length, std::int32_t randomFill, std::int32_t is48Bit,
                               std::int32_t timeoutSeconds, std::int32_t patternFill,
                               std::uint8_t protocol, std::uint8_t senseLength);
  // IOCTL_SCSI_PASS_THROUGH_DIRECT: 1, 15, 16, 165, 167, 169, 170; logs status and sense after
  // every command that reached the drive.
  std::uint8_t ScsiPassThroughDirect(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, const std::uint8_t* previous,
                                     const std::uint8_t* current, std::int32_t direction,
                                     std::uint32_t length, std::int32_t randomFill,
                                     std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                     std::int32_t patternFill, std::uint8_t protocol,
                                     std::uint8_t senseLength);
  // IOCTL_SCSI_MINIPORT "CMD_IDE ", object form: 1, 15, 16, 98, 99, 100, 102, 137. The returned
  // images always go to the two outs.
  std::uint8_t ScsiMiniport(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                            std::uint8_t* currentOut, const std::uint8_t* previous,
                            const std::uint8_t* current, std::int32_t direction,
                            std::uint32_t length, std::int32_t randomFill, std::int32_t is48Bit,
                            std::int32_t timeoutSeconds, const SCSI_ADDRESS* scsiAddress,
                            std::int32_t extraBlock, std::uint8_t extraLength,
                            const std::uint8_t* extraData, std::int32_t patternFill);
  // Caller-buffer form (null buffer: 105).
  std::uint8_t ScsiMiniport(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                            std::uint8_t* currentOut, std::uint8_t* buffer,
                            const std::uint8_t* previous, const std::uint8_t* current,
                            std::int32_t direction, std::uint32_t length, std::int32_t randomFill,
                            std::int32_t is48Bit, std::int32_t timeoutSeconds,
                            const SCSI_ADDRESS* scsiAddress, std::int32_t extraBlock,
                            std::uint8_t extraLength, const std::uint8_t* extraData,
                            std::int32_t patternFill);
  // IOCTL_SCSI_MINIPORT "LSILOGIC" with an ATA PASS-THROUGH CDB: 1, 15, 16, 98, 100, 102, 137, 170.
  std::uint8_t LsiLogicPassThrough(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                                   std::uint8_t* currentOut, const std::uint8_t* previous,
                                   const std::uint8_t* current, std::int32_t direction,
                                   std::uint32_t length, std::int32_t randomFill,
                                   std::int32_t is48Bit, std::int32_t timeoutSeconds,
                                   std::int32_t patternFill, std::uint8_t protocol,
                                   std::uint8_t senseLength, const SCSI_ADDRESS* scsiAddress);

  // Copies each returned image to its destination; a null destination or source copies nothing.
  void CopyTaskFileOut(std::uint8_t* previousOut, std::uint8_t* currentOut,
                       const std::uint8_t* previous, const std::uint8_t* current);
  // From a "CMD_IDE " register block: bytes 0-6 to the current out, bytes 10, 11, 7, 8, 9 to
  // bytes 0-4 of the previous out; other bytes of the outs stay.
  void CopyMiniportTaskFileOut(std::uint8_t* previousOut, std::uint8_t* currentOut,
                               const std::uint8_t* registerBlock);
  // 8-bit sum of the first 512 bytes (of fewer when the block is shorter) and the white line
  // "Check Sum = XX". 0 means the IDENTIFY checksum byte is right.
  std::uint8_t IdentifyChecksum(ReplyList& replies, const std::uint8_t* data, std::uint32_t length);
  // One white register line: (returned ? " In :" : "Out :") + " " + the image's registers.
  void LogTaskFile(const std::uint8_t* image, std::int32_t returned, ReplyList& replies);
  // One line, or for a 48-bit command three: the prefix, the previous and the current image.
  void LogTaskFileExt(const std::uint8_t* previous, const std::uint8_t* current,
                      std::int32_t is48Bit, ReplyList& replies, std::int32_t returned);
  // "Sense Information : " and the decoded sense area with its raw dump. Images unused.
  void LogSenseInfo(const std::uint8_t* sense, std::uint8_t senseLength,
                    std::vector<AnsiString>& lines, const std::uint8_t* previous,
                    const std::uint8_t* current);
  // The request blocks and images of the last commands (read-only).
  const DEVICE_TRANSPORT_AREA& TransportArea() const { return transport_; }

  // --- IDENTIFY ---
  // Opens `devicePath` (four attempts 3 s apart; after the fourth failure the red lines
  // "CreateFile Retry Count : 3" and "Device Path : ..." and result 10), empties `replies` once the
  // drive is open, runs the handle form and closes the drive. An exception while opening gives
  // "DiskDevice-Identify(CreateFile) Exception Error : ..." and "Device Path : ...", one from the
  // handle form "DiscDevice-Identify(Identify) Exception Error : ..."; both result 119.
  // `directPortOption` goes to the direct-port path of DiskDevice::ATA; `patternFill` and
  // `force48Bit` are forwarded to it unchanged.
  std::uint8_t Identify(const AnsiString& devicePath, ReplyList& replies, const ATA_ADDRESSING& address,
                        std::int32_t directPortOption, std::int32_t patternFill, std::int32_t force48Bit,
                        IDENTIFY& record);
  // Sends IDENTIFY DEVICE (up to four attempts, no wait between them) and parses the block into
  // `record` with IdentifyTable. Every attempt after the first appends, when it failed, the red
  // line "<result text> - Error Code = <code>", then an empty yellow line; a retry is announced by
  // the yellow line "Identify Retry Count : n". Returns IdentifyTable's result, the last command's
  // result after four failures (the record untouched), or 119 with the red line
  // "DiskDevice-Identify Exception Error : ..." on an exception.
  std::uint8_t Identify(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                        std::int32_t directPortOption, std::int32_t patternFill, std::int32_t force48Bit,
                        IDENTIFY& record);
  // Parses the 512-byte IDENTIFY DEVICE block at the read buffer into the device's texts and
  // `record` (which the device then keeps as its own copy of the data) and appends eight aqua
  // lines. Returns 1, or 119 with the red line "DiskDevice-IdentifyTable Exception Error : ..."
  // on an exception or when there is no read buffer of 512 bytes.
  std::uint8_t IdentifyTable(ReplyList& replies, IDENTIFY& record);
  // Texts of the last parse; nothing is sent to the drive.
  AnsiString GetModelNumber();
  AnsiString GetFirmwareRevision();
  AnsiString GetModelVendor();
  AnsiString GetModelProduct();
  // The 8-character firmware name in bytes 0-7 of the read buffer, which a vendor firmware-name
  // read has filled; bytes from 0x80 up are zeroed in the buffer itself. "" when the first byte is
  // 0 or there is no read buffer.
  AnsiString GetFirmwareName();
  // The IDENTIFY data of the last parse (the device's own copy, never a buffer that later
  // commands grow or refill); null before the first parse.
  const std::uint8_t* IdentifyData() const { return identifyData_; }
  // The device's own record, which the test entries and the secure erase identify into.
  IDENTIFY& IdentifyRecord() { return identify_; }

  // --- volumes, geometry and drive letters ---
  // IOCTL_DISK_GET_DRIVE_GEOMETRY into `geometry` (24 bytes); the geometry members take its values.
  // False, with all five members 0, when the call fails or the total is 0.
  bool QueryGeometry(HANDLE handle, DISK_GEOMETRY* geometry);
  // Opens the path and queries its geometry: 1 when the query succeeded, 0 when it failed, 10 when
  // the path cannot be opened, 119 on an exception. The handle is always closed.
  std::uint8_t OpenAndQueryGeometry(const AnsiString& devicePath, DISK_GEOMETRY* geometry);
  // The nominal capacity class in GB of the disk behind the path (-1 for none); the result of
  // OpenAndQueryGeometry, or 119 on an exception.
  std::uint8_t GetCapacityClass(const AnsiString& devicePath, DISK_GEOMETRY* geometry, std::int32_t& capacityClass);
  // Sums the free bytes of the roots' volumes into `freeBytes` with a line per volume and a sum
  // line: 1, 132 for an empty list ("No logical drives"), 0 on an exception.
  std::uint8_t GetFreeSpace(ReplyList& replies, const std::vector<std::string>& roots, std::uint64_t& freeBytes);
  // "\\.\PhysicalDrive<n>" of the disk behind an open handle; false (path unchanged) when the
  // handle gives no device number.
  bool GetPhysicalDrivePath(HANDLE handle, std::string& path);
  // Appends {physical drive, root} to the drive-letter map; false when the volume cannot be opened
  // or gives no device number.
  bool MapLetterToPhysicalDrive(const std::string& root);
  // Rebuilds the drive-letter map from the removable, fixed and RAM-disk drives; false when the
  // drive list or its block cannot be had.
  bool MapDriveLetters();
  // Maps the drive letters again and keeps the roots that lie on the given physical drive.
  void CollectLettersOfDrive(const std::string& physicalDrivePath);
  // SetFilePointerEx: the new position, or -1 when the call fails.
  std::int64_t Seek64(HANDLE handle, std::int64_t distance, std::uint32_t method);
  // Views of the geometry members, the drive-letter map and the letters of the tested drive.
  std::uint64_t Cylinders() const { return cylinders_; }
  std::uint64_t TracksPerCylinder() const { return tracksPerCylinder_; }
  std::uint64_t SectorsPerTrack() const { return sectorsPerTrack_; }
  std::uint64_t BytesPerSector() const { return bytesPerSector_; }
  std::uint64_t TotalBytes() const { return totalBytes_; }
  const std::vector<DRIVE_NAME_LETTER>& DriveLetterMap() const { return driveLetterMap_; }
  const std::vector<std::string>& TestDriveLetters() const { return testDriveLetters_; }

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
  // Engine side: the fields of the latest dump line of a test log (sectors, moved, head, tail).
  void KeepDumpFields(std::uint64_t sectorCount, const AnsiString& sectors, std::uint64_t movedCount,
                      const AnsiString& moved, const AnsiString& head, const AnsiString& tail) {
    dumpNumber1_ = sectorCount;
    dumpText1_ = sectors;
    dumpNumber2_ = movedCount;
    dumpText2_ = moved;
    dumpText3_ = head;
    dumpText4_ = tail;
  }
  // Dumps the first `count` bytes (at most the capacity) of the write buffer (buffer 1) or the read
  // buffer (any other value) to a file named after the time; 1, 70 (open failed), 71 or 119.
  std::uint8_t SaveBuf(CRITICAL_SECTION* lock, ReplyList& replies, std::int32_t buffer, const AnsiString& dumpPath,
                       std::uint32_t offset, std::uint32_t count, bool overwrite, bool timeStamped,
                       const AnsiString& baseName, const AnsiString& preferredFolder, const AnsiString& folder,
                       bool pathFlag);
  // The end-of-test step: logs the printer-port address under the lock; 1 or 119.
  std::uint8_t PowerOff(CRITICAL_SECTION* lock, ReplyList& replies, std::uint16_t port, std::uint32_t value);

  // DMA transfers. Clears the two images of the transport work area and builds READ DMA (EXT)
  // (`read` 1) or WRITE DMA (EXT) / WRITE DMA FUA EXT for `sectorCount` sectors (0: a whole
  // chunk) at LBA byteOffset / 512; a 28-bit image keeps LBA bits 27-24 in the device byte.
  void BuildDmaTaskFile(std::uint16_t sectorCount, std::uint8_t is48Bit, std::int64_t byteOffset, std::uint8_t read,
                        std::uint8_t fua);
  // Reads `length` bytes of the drive from `byteOffset` into `buffer` in chunks of 32 MB (48-bit,
  // READ DMA EXT) or 128 KB (28-bit, READ DMA): through the "CMD_IDE " miniport when isScsi is 1,
  // else the buffered ATA pass-through when `buffered` is 1, else the direct one (all in their
  // caller-buffer forms). Stops at the first chunk that fails and returns its result; 1 when every
  // chunk passed (also for a length of 0, which sends nothing). With `followUp` 1 the direct-port
  // follow-up runs after the chunks of the ATA paths and ends the transfer with 0. Before anything
  // is sent: 4 when the offset or the length is not whole sectors; 73 when the offset is negative
  // or the last LBA does not fit the command's address (28 or 48 bits), so that an address is never
  // cut short. A timeout of 0 or less means 60 seconds. Only the transports append lines.
  std::uint8_t ReadFileATA(HANDLE handle, ReplyList& replies, std::uint8_t* previousRegistersOut,
                           std::uint8_t* registersOut, std::uint32_t legacyPortBase2, std::uint32_t legacyPortBase,
                           std::uint8_t legacyPortFlag, std::uint8_t* buffer, std::int64_t byteOffset,
                           std::uint32_t length, std::uint8_t buffered, std::uint8_t is48Bit,
                           std::int32_t timeoutSeconds, std::int32_t followUp, std::int32_t isScsi,
                           const SCSI_ADDRESS* scsiAddress);
  // The writing twin of ReadFileATA with WRITE DMA EXT, WRITE DMA FUA EXT (`fua` 1, which makes the
  // transfer 48-bit) or WRITE DMA; with `patternFill` 1 each chunk of `buffer` is overwritten with
  // one random sector repeated before it is sent.
  std::uint8_t WriteFileATA(HANDLE handle, ReplyList& replies, std::uint8_t* previousRegistersOut,
                            std::uint8_t* registersOut, std::uint32_t legacyPortBase2, std::uint32_t legacyPortBase,
                            std::uint8_t legacyPortFlag, std::uint8_t* buffer, std::int64_t byteOffset,
                            std::uint32_t length, std::uint8_t buffered, std::uint8_t is48Bit,
                            std::int32_t timeoutSeconds, std::int32_t followUp, std::uint8_t fua,
                            std::int32_t isScsi, const SCSI_ADDRESS* scsiAddress, std::int32_t patternFill);
  const AnsiString& DumpFolder() const { return dumpFolder_; }
  const AnsiString& DumpPreferredFolder() const { return dumpPreferredFolder_; }
  const AnsiString& DumpBaseName() const { return dumpBaseName_; }

  // --- vendor-unique commands, hardware information, EEPROM ---
  // The vendor read or write named by a parameter block whose bytes 0-13 are b0..b13 (the rest
  // zero): protocol 2 when the vendor protocol selector is 2, else protocol 1, with the same
  // arguments. Direction 1 reads `length` bytes into the read buffer, 0 sends the first `length`
  // bytes of the write buffer, any other value has no data phase. The write buffer's first `length`
  // bytes are as the caller left them afterwards. 1 with `replies` emptied; the failing command's
  // code with its lines; 172 when `length` is beyond the write or save buffer; 119 on an exception.
  // The address's buffered selector is not used. The path form opens once (10 without a line when
  // it cannot) and empties `replies` once open.
  std::uint8_t VU(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::uint8_t b0,
                  std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5,
                  std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9, std::uint8_t b10,
                  std::uint8_t b11, std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                  std::uint32_t length);
  std::uint8_t VU(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                  std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                  std::uint8_t b5, std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9,
                  std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
                  std::int32_t direction, std::uint32_t length);
  // Protocol 1: the block with 0xFF/0xFC (one sector out), then 0xFF/0xFD with length / 512 sectors
  // in the caller's direction.
  std::uint8_t VuProtocol1(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                           std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                           std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                           std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                           std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                           std::uint32_t length);
  std::uint8_t VuProtocol1(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                           std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                           std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                           std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                           std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                           std::uint32_t length);
  // Protocol 2: the block (with the vendor-mode marker) by WRITE BUFFER, three attempts; for
  // direction 1 the answer's header and then each of its sectors by READ BUFFER. A header whose
  // sector count is not length / 512 gives 0 and its red line.
  std::uint8_t VuProtocol2(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                           std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                           std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                           std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                           std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                           std::uint32_t length);
  std::uint8_t VuProtocol2(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                           std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                           std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                           std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                           std::uint8_t b12, std::uint8_t b13, std::int32_t direction,
                           std::uint32_t length);
  // The drive's 8-character firmware name by a vendor read on `path` into `name` ("" unless the read
  // succeeds and the name's first byte is printable); the result of the vendor read.
  std::uint8_t ReadFirmwareName(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                AnsiString& name);

  // Reads the hardware-information block and keeps it (KeptHardwareInfo): 2 for a "BRELLIX" board
  // (drive type 22 for version "2.0", else 23), 3 for a "QUIRA" board (type 31), 178 for any other
  // board, a failed read or an exception. Leaves `replies` empty and writes no line of its own. The
  // path form opens with four attempts 10 s apart (178 when none opens).
  std::uint8_t GetHardwareModel(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  std::uint8_t GetHardwareModel(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address);
  // The path form of GetHardwareModel, copied into `info` for a known board: 1; otherwise 178 with
  // `info` untouched; 0 when the copy throws.
  std::uint8_t GetHardwareInfo(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                               SSD_HARDWARE_INFO& info);
  const HARDWARE_INFO_KEPT& KeptHardwareInfo() const { return hardwareInfo_; }

  // For a known board, the preparatory and the data READ BUFFER of the EEPROM (at most four failures
  // in all): 1 with the 512 bytes of EEPROM data in the read buffer; 178 for an unknown board (after
  // a 200 ms wait, nothing read); the fourth failure's code; 119 on an exception. `features` and
  // `count` go to the data read's registers. The path form: four opens 10 s apart (10).
  std::uint8_t ReadEEPROM(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::int32_t features,
                          std::int32_t count);
  std::uint8_t ReadEEPROM(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                          std::int32_t features, std::int32_t count);
  // The world wide name, serial number and PCBA number of 512 bytes of EEPROM data into `table`,
  // for drive types 22, 23 and 31 (other types write nothing); the serial and PCBA fields' blanks,
  // 0x00 and 0xFF bytes become 0x00 in `data`. 1; 0 for a null block or on an exception.
  std::uint8_t ParseEEPROM(std::int32_t driveType, std::uint8_t* data, M2S_EEPROM_TABLE& table);

  // The shared device-path routine: opens `path` (four attempts, the member's wait between them),
  // empties the list when the member says so, runs `call` with the open handle and closes it.
  std::uint8_t CallOnDevicePath(const DEVICE_PATH_MEMBER& member, const AnsiString& path, ReplyList& replies,
                                const std::function<std::uint8_t(HANDLE)>& call);

  // --- SMART, drive status reads, secure erase ---
  // The drive status reads of the maker's drives: the vendor answer's status value into `status`
  // and one line. 1 good answer; 0 wrong tag ("Command Header Error !"); the vendor read's own
  // failure; 119 after an exception. The device-path forms open the drive (four attempts 10 s
  // apart, 10 after the last).
  std::uint8_t ReadTemperture(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::int32_t& status);
  std::uint8_t ReadTemperture(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                              std::int32_t& status);
  std::uint8_t ReadSataSpeed(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::int32_t& status);
  std::uint8_t ReadSataSpeed(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                             std::int32_t& status);
  std::uint8_t GetAvailableReservedSpace(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                         std::int32_t& status);
  std::uint8_t GetAvailableReservedSpace(const AnsiString& path, ReplyList& replies, const ATA_ADDRESSING& address,
                                         std::int32_t& status);
  std::uint8_t ReadTemperture(const char*, ReplyList&, const ATA_ADDRESSING&, std::int32_t&) = delete;
  struct STATUS_READ;  // what differs between the three status reads
  std::uint8_t ReadSataSpeed(const char*, ReplyList&, const ATA_ADDRESSING&, std::int32_t&) = delete;
  std::uint8_t GetAvailableReservedSpace(const char*, ReplyList&, const ATA_ADDRESSING&, std::int32_t&) = delete;
  // The SMART commands: 0xB0 with the signature 0x4F/0xC2 and the sub-command in features.
  // 1, 119 (one red line "DiskDevice-<name> Exception Error : ...") or the ATA command's result.
  // ENABLE OPERATIONS (0xD8), no data.
  std::uint8_t SmartEnableOperations(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  // READ DATA (0xD0): 512 bytes into the read buffer.
  std::uint8_t SmartReadData(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  // READ ATTRIBUTE THRESHOLDS (0xD1): 512 bytes into the read buffer.
  std::uint8_t SmartReadAttributeThresholds(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  // Enables SMART, reads the data and the thresholds and fills `attributes` with one row per
  // attribute (names from the table `tableSelector` chooses; 0xF1 scaled by `capacityClass` and
  // `driveTypeCode`), printing the table into `replies`. 1; the failing command's result (a failed
  // threshold read keeps the rows, the table without its closing rule); 119 with the red line
  // "DiskDevice-SmartDisableOperations Exception Error : ..." on an exception.
  std::uint8_t GetSmartAttributeData(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                     std::vector<SMART_ATTRIBUTE_DATA>& attributes, std::int32_t tableSelector,
                                     std::int32_t capacityClass, std::int32_t driveTypeCode);
  // The same on the drive at `devicePath`, opened with four attempts 10 seconds apart (10 after
  // the last failed open).
  std::uint8_t GetSmartAttributeData(const AnsiString& devicePath, ReplyList& replies, const ATA_ADDRESSING& address,
                                     std::vector<SMART_ATTRIBUTE_DATA>& attributes, std::int32_t tableSelector,
                                     std::int32_t capacityClass, std::int32_t driveTypeCode);

  // A bare C text would convert to the handle (a pointer) rather than to the path: refused.
  std::uint8_t GetSmartAttributeData(const char*, ReplyList&, const ATA_ADDRESSING&,
                                     std::vector<SMART_ATTRIBUTE_DATA>&, std::int32_t, std::int32_t,
                                     std::int32_t) = delete;

  // Erases the whole drive: IDENTIFY (0 and "Drive is in the Forzen mode !" on a frozen drive),
  // SMART READ DATA, SET PASSWORD with the user password of the program's settings, ERASE PREPARE,
  // ERASE UNIT (120-second time-out). 1 after a successful erase, else the first failing step's
  // result; a failure after SET PASSWORD removes the password again (DISABLE PASSWORD) and logs
  // whether that worked. Every step goes unbuffered.
  std::uint8_t SecureErase(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  // The same on the drive at `devicePath` (four opens 3 seconds apart, 10 after the last).
  std::uint8_t SecureErase(const AnsiString& devicePath, ReplyList& replies, const ATA_ADDRESSING& address);
  std::uint8_t SecureErase(const char*, ReplyList&, const ATA_ADDRESSING&) = delete;
  // SECURITY SET PASSWORD (0xF1) with the 512-byte block: level maximum when `maximum` is 1 and
  // `high` is not, the master password when `master` is 1 and `user` is not; the password text
  // (its first 32 bytes) or, when that is blank, the hexadecimal text. Two attempts; 1 (the list
  // emptied), 119 or the second attempt's result.
  std::uint8_t SecuritySetPassword(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::uint8_t high,
                                   std::uint8_t maximum, std::uint8_t master, std::uint8_t user,
                                   const AnsiString& hexPassword, const AnsiString& password,
                                   std::uint16_t masterIdentifier);
  // SECURITY ERASE PREPARE (0xF3), no data; as SET PASSWORD's results.
  std::uint8_t SecurityErasePrepare(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  // SECURITY ERASE UNIT (0xF4): enhanced when `enhanced` is 1 and `normal` is not; as SET PASSWORD.
  std::uint8_t SecurityEraseUnit(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                 std::uint8_t normal, std::uint8_t enhanced, std::uint8_t master, std::uint8_t user,
                                 const AnsiString& hexPassword, const AnsiString& password);
  // Blanks removed, an odd count padded with "0", each pair a byte (an invalid pair 0), at most
  // `maxBytes` bytes written.
  void HexTextToBytes(const AnsiString& text, std::uint8_t* destination, std::int32_t maxBytes);

  using SynchronizeHook = std::function<void(const std::function<void()>& procedure)>;
  void SetSynchronizeHook(SynchronizeHook hook) { synchronize_ = std::move(hook); }
  bool HasSynchronizeHook() const { return static_cast<bool>(synchronize_); }

  // --- random read test ---
  // One run of the random read test on an open target: random positions of the range (or, with
  // replayHistory 1, the entries of the random write history), read with seek and ReadFile on
  // dataHandle (or, with useAtaDma 1, READ DMA on deviceHandle), verified as the flags ask, timed,
  // summarised into `replies` and added to `totals`. Flags are on only when exactly 1, except
  // continueOnError (on when not 0). Returns the run's result code: 1, 2 on a stop request, 8 for
  // parameters that would never end the run or a range that holds no transfer, 12 a failed read,
  // 15 no buffer, 17 a failed seek, 49-52 a limit, 67/73/121 a verification failure, 73 a start LBA
  // past the target, 89 no log file, 97 an empty history, 107 a read time-out, 119 an exception,
  // or the code of a failed DMA read.
  std::uint8_t RandomRead(HANDLE dataHandle, HANDLE deviceHandle, std::string devicePath,
                          std::string deviceInstanceId, CRITICAL_SECTION* dumpLock,
                          CRITICAL_SECTION* rescueLock, ReplyList& replies, ReplyList& secondaryReplies,
                          std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
                          std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
                          TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl,
                          std::uint32_t transferKB, std::int32_t passCount, std::uint32_t timeLimitSec,
                          std::uint64_t targetBytes, std::uint32_t bytesPerSector, std::uint32_t commandsPerPass,
                          std::uint64_t startLba, std::uint64_t endLba, std::uint32_t amountMB,
                          std::uint32_t transferSectors, std::int32_t rateUpperKBps, std::int32_t rateLowerKBps,
                          std::uint8_t continueOnError, std::int32_t accessTimeUpperMs,
                          std::int32_t accessTimeLowerMs, std::uint8_t randomLength, std::uint8_t useAtaDma,
                          std::int32_t ataTimeoutSec, std::uint8_t bufferedAtaPassThrough,
                          std::uint8_t followUpCommand, std::uint8_t useChecksum, std::uint32_t maxRandomSectors,
                          std::uint8_t verifyLbaTag, std::uint8_t addToTotals, RUN_TOTALS* totals,
                          std::uint8_t replayHistory, const std::vector<ACCESS_STEP>& history,
                          std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog,
                          AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas, std::uint8_t isRaid,
                          double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
                          std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag,
                          std::int32_t* rescueMode, std::int32_t* rescueCount, double replayFactor,
                          std::uint32_t readLimitMB, std::uint8_t senseRetry, std::int32_t spare1,
                          std::int32_t spare2, std::int32_t spare3, std::int32_t spare4,
                          std::uint64_t* currentLba, double* progressPercent, std::int32_t* passNumber);

  // --- sequential write test ---
  // One run of the sequential write test on an open target: the range [startLba, endLba] written
  // in full-size transfers and one remainder transfer per sweep, stamped and checksummed as the
  // flags ask, through seek and WriteFile on ioHandle (or, with useAtaCommands 1, WRITE DMA on
  // deviceHandle, refused for a test file), flushed, read back and compared unless writeOnly,
  // over passes, time rounds and amount rounds; summarised into `replies` and its figures into
  // `replyStats`. Flags are on only when exactly 1, except continueOnError (on when not 0).
  // Returns 1, 2 on a stop request, 8 for parameters the run cannot work with, 12 a failed
  // read-back, 13 a failed write, 14 a compare error, 15/16 no buffer, 49-52 a limit, 73 a start
  // LBA past the target, 89 no log file, 108 a write time-out, 119 an exception, or the code of a
  // failed ATA command or FLUSH CACHE.
  std::uint8_t SeqWrite(HANDLE ioHandle, HANDLE deviceHandle, std::string diskPath, std::string instanceId,
                        CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock, ReplyList& replies,
                        ReplyList& secondaryReplies, std::uint8_t* outRegs2, std::uint8_t* outRegs1,
                        std::int32_t idePortBase1, std::int32_t idePortBase2, std::uint8_t ideChannelFlag,
                        TTextTarget* lbaViewControl, TTextTarget* percentViewControl, TTextTarget* loopViewControl,
                        std::int32_t transferKB, std::int32_t passCount, std::int32_t timeLimitSec,
                        std::uint64_t targetBytes, std::uint32_t bytesPerSector, std::int64_t startLba,
                        std::int64_t endLba, std::uint8_t writeOnly, std::int32_t amountMB,
                        std::int32_t transferSectors, std::int32_t maxRateKBps, std::int32_t minRateKBps,
                        std::uint8_t continueOnError, std::int32_t maxAccessMs, std::int32_t minAccessMs,
                        std::uint8_t randomData, std::uint8_t lbaStamp, std::uint8_t flushInWriteOnly,
                        std::uint8_t checksumStamp, std::uint8_t useAtaCommands, std::int32_t ataTimeoutSec,
                        std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp,
                        std::uint8_t flushByAtaCommand, std::uint8_t fuaWrites, std::uint8_t accumulateTotals,
                        RUN_TOTALS* replyStats, std::uint8_t randomLength, std::int32_t maxRandomSectors,
                        std::uint8_t recordHistory, std::vector<ACCESS_STEP>& seqWriteHistory,
                        std::uint8_t resumeLast, std::uint64_t* resumeOffsetOut, std::uint32_t* resumeLengthOut,
                        std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logPath,
                        std::int32_t osCode, std::uint8_t isUsbSas, std::uint8_t isRaid, double delayMs,
                        std::uint8_t sectorPattern, std::uint8_t tagStamp, std::int32_t tagValue,
                        std::uint8_t timeStamp, std::uint8_t powerOff, std::uint16_t powerOffPort,
                        std::int32_t powerOffValue, std::uint8_t rescue, std::int32_t* rescueMode,
                        std::int32_t* rescueCount, std::int32_t readLimitMB, std::int32_t writeLimitMB,
                        std::uint8_t senseKeyRetry, std::int32_t reservedParam1, std::int32_t reservedParam2,
                        std::int32_t reservedParam3, std::int32_t reservedParam4, std::uint64_t* currentLbaOut,
                        double* progressOut, std::int32_t* passOut);

  // --- sequential read test ---
  // One run of the sequential read test on an open target: the LBA range startLba..endLba in
  // transfers of transferSectors sectors (else transferKB KB) and a remainder, or, with
  // replayHistory 1, the entries of the sequential write history, read with seek and ReadFile on
  // dataHandle (or, with useAtaDma 1, READ DMA on deviceHandle), verified as the flags ask, timed,
  // summarised into `replies` and added to the sequential-read totals. Flags are on only when
  // exactly 1, except continueOnError (on when not 0). Returns the run's result code: 1, 2 on a
  // stop request, 8 for parameters that would never end the run or that no range can follow, 12 a
  // failed read, 15 no buffer, 17 a failed seek, 49-52 a limit, 67/73/121 a verification failure,
  // 73 a start LBA past the target, 89 no log file, 97 an empty history, 107 a read time-out, 119 an
  // exception, or the code of a failed DMA read.
  std::uint8_t SeqRead(HANDLE dataHandle, HANDLE deviceHandle, std::string devicePath, std::string deviceInstanceId,
                       CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* rescueLock, ReplyList& replies,
                       ReplyList& secondaryReplies, std::uint8_t* previousRegisters, std::uint8_t* currentRegisters,
                       std::int32_t legacyPort1, std::int32_t legacyPort2, std::uint8_t legacyPortFlag,
                       TTextTarget* lbaControl, TTextTarget* percentControl, TTextTarget* loopControl,
                       std::uint32_t transferKB, std::int32_t passCount, std::uint32_t timeLimitSec,
                       std::uint64_t targetBytes, std::uint32_t bytesPerSector, std::int64_t startLba,
                       std::int64_t endLba, std::uint32_t amountMB, std::uint32_t transferSectors,
                       std::int32_t rateUpperKBps, std::int32_t rateLowerKBps, std::uint8_t continueOnError,
                       std::int32_t accessTimeUpperMs, std::int32_t accessTimeLowerMs, std::uint8_t useAtaDma,
                       std::int32_t ataTimeoutSec, std::uint8_t bufferedAtaPassThrough,
                       std::uint8_t followUpCommand, std::uint8_t useChecksum, std::uint8_t verifyLbaTag,
                       std::uint8_t addToTotals, RUN_TOTALS* totals, std::uint8_t randomLength,
                       std::uint32_t maxRandomSectors, std::uint8_t replayHistory,
                       const std::vector<ACCESS_STEP>& history, std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress,
                       std::uint8_t saveLog, AnsiString logPath, std::int32_t osCode, std::uint8_t isUsbSas,
                       std::uint8_t isRaid, double delayMs, std::uint8_t verifyTimeStamp, std::uint8_t powerOff,
                       std::uint16_t powerOffPort, std::int32_t powerOffValue, std::uint8_t rescueFlag,
                       std::int32_t* rescueMode, std::int32_t* rescueCount, double replayFactor,
                       std::uint32_t readLimitMB, std::uint8_t senseRetry, std::int32_t spare1, std::int32_t spare2,
                       std::int32_t spare3, std::int32_t spare4, std::uint64_t* currentLba, double* progressPercent,
                       std::int32_t* passNumber);

  // --- random write test (diagnostics/RandomWriteEngine.h) ---
  // One run of the random write test on an open target: stamped transfers at random positions of
  // the range, each recorded in the write history (recordHistory 1), written with seek and WriteFile
  // on fileHandle (or WRITE DMA on deviceHandle with useAtaCommands 1), and unless writeOnly is 1
  // flushed, read back and compared; timed, summarised into `replies` and written into
  // `randomWriteTotals`. Returns the run's result code: 1, 2 on a stop request, 8 for settings that
  // would never end the run or a range that holds no transfer, 12 a failed read-back, 13 a failed
  // write, 14 a miscompare, 15/16 no buffer, 17 a failed seek, 49-52 a limit, 73 a start LBA past
  // the target, 89 no log file, 108 a write time-out, 119 an exception, or the code of a failed
  // DMA command or FLUSH CACHE.
  std::uint8_t RandomWrite(HANDLE fileHandle, HANDLE deviceHandle, std::string devicePath,
                           std::string deviceInstanceId, CRITICAL_SECTION* bufferLock, CRITICAL_SECTION* replyLock,
                           ReplyList& replies, ReplyList& sideReplies, std::uint8_t* previousRegisters,
                           std::uint8_t* currentRegisters, std::int32_t legacyPort1, std::int32_t legacyPort2,
                           std::uint8_t legacyPortFlag, TTextTarget* lbaView, TTextTarget* percentView,
                           TTextTarget* loopView, std::int32_t transferKb, std::int32_t passCount,
                           std::int32_t timeLimitSec, std::uint64_t totalBytes, std::uint32_t bytesPerSector,
                           std::int32_t commandsPerPass, std::int64_t startLba, std::int64_t endLba,
                           std::uint8_t writeOnly, std::int32_t amountMb, std::int32_t transferSectors,
                           std::int32_t maxRateKbps, std::int32_t minRateKbps, std::uint8_t continueOnError,
                           std::int32_t maxAccessMs, std::int32_t minAccessMs, std::uint8_t randomData,
                           std::uint8_t writeLbaTag, std::uint8_t randomLength, std::uint8_t flushEachWrite,
                           std::uint8_t checksum, std::uint8_t useAtaCommands, std::int32_t ataTimeoutSec,
                           std::uint8_t bufferedPassThrough, std::uint8_t directPortFollowUp,
                           std::uint8_t flushByAta, std::int32_t maxRandomSectors, std::uint8_t forceUnitAccess,
                           std::uint8_t accumulateTotals, RUN_TOTALS* totals, std::uint8_t recordHistory,
                           std::vector<ACCESS_STEP>& randomWriteHistory, std::uint8_t busIsScsi,
                           SCSI_ADDRESS* scsiAddress, std::uint8_t saveLog, AnsiString logFilePath,
                           std::int32_t osCode, std::uint8_t busIsUsbOrSas, std::uint8_t busIsRaid, double delayMs,
                           std::uint8_t randomPattern, std::uint8_t writeTag, std::int32_t tagValue,
                           std::uint8_t writeTimeStamp, std::uint8_t powerOff, std::uint16_t powerOffPort,
                           std::int32_t powerOffData, std::uint8_t statusOverride, std::int32_t* statusCode,
                           std::int32_t* statusCount, std::int32_t readLimitMb, std::int32_t writeLimitMb,
                           std::uint8_t senseRetry, std::int32_t spare1, std::int32_t spare2, std::int32_t spare3,
                           std::int32_t spare4, std::uint64_t* currentLba, double* progress,
                           std::int32_t* passNumber);

 private:
  void Initialize();
  std::uint8_t StatusRead(const STATUS_READ& member, HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                          std::int32_t& status);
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
  std::atomic<std::uint8_t> stopHeld_{0};
  std::atomic<std::uint32_t> stopResult_{kResultUserCancel};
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
  // 18. hardware information: hardwareInfo_, with the vendor members at the end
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

  // IDENTIFY: the device's own copy of the last parsed block, which identifyData_ points at, so
  // that the pointer never follows a read buffer that a later command has grown and moved.
  std::uint8_t identifyCopy_[512] = {};

  // ATA transports: the bodies shared by the object form (buffer null) and the caller-buffer
  // form, the fill of outgoing data, and the status and sense lines of the SCSI paths.
  std::uint8_t AtaBuffered(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                           std::uint8_t* currentOut, std::uint8_t* buffer,
                           const std::uint8_t* previous, const std::uint8_t* current,
                           std::int32_t direction, std::uint32_t length, std::int32_t randomFill,
                           std::int32_t is48Bit, std::int32_t timeoutSeconds,
                           std::int32_t patternFill);
  std::uint8_t AtaDirect(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                         std::uint8_t* currentOut, std::uint8_t* buffer,
                         const std::uint8_t* previous, const std::uint8_t* current,
                         std::int32_t direction, std::uint32_t length, std::int32_t randomFill,
                         std::int32_t is48Bit, std::int32_t timeoutSeconds,
                         std::int32_t patternFill);
  std::uint8_t CmdIde(HANDLE handle, ReplyList& replies, std::uint8_t* previousOut,
                      std::uint8_t* currentOut, std::uint8_t* buffer, const std::uint8_t* previous,
                      const std::uint8_t* current, std::int32_t direction, std::uint32_t length,
                      std::int32_t randomFill, std::int32_t is48Bit, std::int32_t timeoutSeconds,
                      const SCSI_ADDRESS* scsiAddress, std::int32_t extraBlock,
                      std::uint8_t extraLength, const std::uint8_t* extraData,
                      std::int32_t patternFill);
  // Fills the outgoing data as the selectors say: `buffer` over `length`, or (null) the write
  // buffer over its length.
  void FillOutgoing(std::uint8_t* buffer, std::uint32_t length, std::int32_t randomFill,
                    std::int32_t patternFill);
  // "SCSI Status : " + name and, when asked, the decoded sense area (at most `senseArea` bytes).
  void ScsiStatusAndSense(ReplyList& replies, std::uint8_t status, const std::uint8_t* sense,
                          std::uint32_t senseArea, std::uint8_t senseLength, bool withSense,
                          const std::uint8_t* previous, const std::uint8_t* current,
                          std::int32_t colour);

  // SMART and secure erase: one SMART command; the security block and its command (the password
  // wiped from the block and the write buffer afterwards); the red exception line of a security
  // command through the exception scratch; IDENTIFY with its retries on an open handle; DISABLE
  // PASSWORD and the removal of the erase's password after a failed step.
  std::uint8_t SmartCommand(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address, std::int32_t features,
                            std::int32_t inLength, const char* operation);
  void BuildSecurityBlock(std::uint16_t control, const AnsiString& hexPassword, const AnsiString& password,
                          std::uint16_t masterIdentifier);
  std::uint8_t SendSecurityBlock(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                 std::int32_t command);
  std::uint8_t SecurityDisablePassword(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                       const AnsiString& password);
  void RemoveErasePassword(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                           const AnsiString& password);
  // Vendor-unique commands, hardware information, EEPROM.
  // The hardware information of the last read (member 18 of the object).
  HARDWARE_INFO_KEPT hardwareInfo_;
  // The two protocols' steps on an open handle; `label` names the form in their lines ("HANDLE" or
  // "AnsiString"). Exceptions pass to the caller.
  std::uint8_t VuProtocol1Steps(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                const std::uint8_t (&head)[14], std::int32_t direction, std::uint32_t length);
  std::uint8_t VuProtocol2Steps(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address,
                                const std::uint8_t (&head)[14], std::int32_t direction, std::uint32_t length,
                                const char* label);
  // Opens `path` once and runs `steps` on the handle: 10 without a line when it does not open, the
  // red line "DiskDevice-VU Exception Error" (119) when opening throws, "DiskDevice-VU(AnsiString)
  // Exception Error" (119) when the steps throw; `replies` emptied once open; the handle closed.
  std::uint8_t VuOnPath(const AnsiString& path, ReplyList& replies, const std::function<std::uint8_t(HANDLE)>& steps);
  // Saves the first `length` bytes of the write buffer and builds the parameter block (head, then
  // zeros) in its first 512 bytes: 1; 16 when the write buffer cannot be had; 172 when `length` is
  // beyond the write buffer or its save buffer.
  std::uint8_t BuildParameterBlock(const std::uint8_t (&head)[14], std::uint32_t length);
  void RestoreWriteBuffer(std::uint32_t length);
  // The steps of GetHardwareModel on an open handle, exceptions passing.
  std::uint8_t ReadHardwareModel(HANDLE handle, ReplyList& replies, const ATA_ADDRESSING& address);
  // random read test: the engine of one run reaches the buffers, progress texts and dump-line
  // fields of the device (diagnostics/RandomReadEngine.h).
  friend class RandomReadEngine;
  // sequential write test: the engine of one run (diagnostics/SeqWriteEngine.h).
  friend class SeqWriteEngine;
  // sequential read test: the same for its engine (diagnostics/SeqReadEngine.h).
  friend class SeqReadEngine;
  // the steps both read engines share (diagnostics/ReadEngine.h).
  template <class Args>
  friend class ReadEngine;
  friend class RandomWriteEngine;
};
