// The entry functions of the fuzz targets. Each takes any bytes, must never crash, leak or read
// outside what it was given, and returns 0. The libFuzzer programs (SORVANTA_FUZZ) and the replay
// of the seed corpus in the test suite call the same functions.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes as a machine folder's machine.json, opened as the program opens it: refused with a
// message or opened. Descriptions whose volumes name absolute folders are left out (they would
// make folders anywhere on the host).
int FuzzMachineDescription(const std::uint8_t* data, std::size_t size);

// The bytes as a drive's answer to one request, fed to the parser the first byte chooses:
// 0 IDENTIFY DEVICE block, 1 EEPROM block, 2 firmware-name answer, 3 SCSI sense data, 4 USB
// configuration descriptor; the rest of the bytes are the answer (a block is cut or zero-padded
// to its size).
int FuzzDriveAnswer(const std::uint8_t* data, std::size_t size);
