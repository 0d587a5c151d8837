// The device-path form of a drive operation: open the drive by its path (four attempts), run the
// handle form, close the drive.
#pragma once
#include <cstdint>

// What differs between the operations that share the device-path routine.
struct DEVICE_PATH_MEMBER {
  double retrySeconds;          // wait between two open attempts
  std::uint8_t openFailResult;  // result after the fourth failed open and after an open exception
  bool emptiesList;             // empty the caller's list once the drive is open
  const char* openPhaseText;    // first line of an exception while opening
  const char* callPhaseText;    // line of an exception from the handle form; nullptr: no line
  std::uint8_t callFailResult;  // result after an exception from the handle form
};

inline constexpr DEVICE_PATH_MEMBER kGetHardwareModelPath{10.0, 178, false, "CreateFile ", nullptr, 178};
inline constexpr DEVICE_PATH_MEMBER kReadTemperturePath{
    10.0, 10, true, "DiskDevice-ReadTemperture(CreateFile) Exception Error : ",
    "DiscDevice-ReadTemperture(ReadTemperture) Exception Error : ", 119};
inline constexpr DEVICE_PATH_MEMBER kReadSataSpeedPath{
    10.0, 10, true, "DiskDevice-ReadSataSpeed(CreateFile) Exception Error : ",
    "DiscDevice-ReadSataSpeed(ReadSataSpeed) Exception Error : ", 119};
inline constexpr DEVICE_PATH_MEMBER kGetAvailableReservedSpacePath{
    10.0, 10, true, "DiskDevice-GetAvailableReservedSpace(CreateFile) Exception Error : ",
    "DiscDevice-GetAvailableReservedSpace(GetAvailableReservedSpace) Exception Error : ", 119};
inline constexpr DEVICE_PATH_MEMBER kReadEepromPath{10.0, 10, true, "DiskDevice-ReadEEPROM(CreateFile) Error Code : ",
                                                    "DiskDevice-ReadEEPROM(ReadEEPROM) Exception Error : ", 119};
inline constexpr DEVICE_PATH_MEMBER kSecureErasePath{3.0, 10, true,
                                                     "DiskDevice-SecureErase(CreateFile) Exception Error : ",
                                                     "DiscDevice-SecureErase(SecureErase) Exception Error : ", 119};
