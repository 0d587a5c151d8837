/*
 * Exercises the disk queries a TempMachine answers on \\.\PhysicalDriveN handles: drive geometry,
 * device number, the storage device descriptor, the SCSI address, and faults described per disk.
 * Each test builds a machine from a JSON description, opens disks through the Disk helper and
 * sends DeviceIoControl requests. It checks both the answers and the error that each bad buffer or
 * request gets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/storage.h"
#include "platform/win32/storage_query.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Disk 0 gives only drive identity and a sector count, and disk 1 is a removable USB disk with its
// own texts and SCSI address. Disk 2 describes its geometry outright, and disk 3 has nothing but a
// SCSI address of length 0.
json Disks() {
  return json::parse(R"({"disks": [
    {"number": 0, "drive": {"model": "VANTREL QX480", "serial": "VQX4800000001234", "firmware": "1.02",
                            "sectors": 937703088}},
    {"number": 1, "bus": "Usb", "removable": true, "vendor": "Generic", "product": "Flash Disk",
     "revision": "8.07", "serial": "0123456789", "drive": {"sectors": 31250000},
     "scsiAddress": {"port": 4, "path": 1, "target": 2, "lun": 3}},
    {"number": 2, "geometry": {"cylinders": 1000, "tracksPerCylinder": 16, "sectorsPerTrack": 32,
                               "bytesPerSector": 4096, "mediaType": 12}},
    {"number": 3, "scsiAddress": {"length": 0}}]})");
}

// Holds one handle to \\.\PhysicalDrive<n>, opened for reading and writing with shared access, and
// closes it in the destructor. A failed open counts as a test failure, but the object is still
// built.
struct Disk {
  HANDLE h;
  explicit Disk(int n) {
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
  }
  ~Disk() { CloseHandle(h); }
  BOOL Ioctl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    return DeviceIoControl(h, code, in, inSize, out, outSize, returned, nullptr);
  }
};

BOOL Descriptor(Disk& d, std::vector<std::uint8_t>& buffer, DWORD* returned) {
  STORAGE_PROPERTY_QUERY q{};
  q.PropertyId = StorageDeviceProperty;
  q.QueryType = PropertyStandardQuery;
  return d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, buffer.data(), static_cast<DWORD>(buffer.size()),
                 returned);
}

std::string TextAt(const std::vector<std::uint8_t>& buffer, DWORD offset) {
  if (offset == 0) return "<none>";
  return reinterpret_cast<const char*>(buffer.data() + offset);
}

}  // namespace

TEST(StorageQueries, GeometryComesFromTheSectorCountUnlessDescribed) {
  TempMachine m(Disks());
  // Without a described geometry the answer has 255 tracks per cylinder, 63 sectors per track and
  // 512-byte sectors. Cylinders are the sector count divided by 255 * 63 = 16065 and rounded down,
  // so disk 0 gives 937703088 / 16065 = 58369. Disk 1 reads as RemovableMedia, and disk 2 takes
  // every value it describes.
  struct Case {
    int disk;
    LONGLONG cylinders;
    DWORD tracks, sectors, bytes, media;
  } cases[] = {{0, 937703088 / 16065, 255, 63, 512, FixedMedia},
               {1, 31250000 / 16065, 255, 63, 512, RemovableMedia},
               {2, 1000, 16, 32, 4096, FixedMedia},
               {3, 0, 255, 63, 512, FixedMedia}};  // no sectors: a total of 0
  for (const auto& c : cases) {
    Disk d(c.disk);
    DISK_GEOMETRY g{};
    DWORD returned = 0;
    ASSERT_TRUE(d.Ioctl(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned)) << c.disk;
    EXPECT_EQ(returned, sizeof g);
    EXPECT_EQ(g.Cylinders.QuadPart, c.cylinders) << c.disk;
    EXPECT_EQ(g.TracksPerCylinder, c.tracks);
    EXPECT_EQ(g.SectorsPerTrack, c.sectors);
    EXPECT_EQ(g.BytesPerSector, c.bytes);
    EXPECT_EQ(g.MediaType, c.media) << c.disk;
    // The answer is all or nothing: a buffer one byte short fails and reports 0 bytes returned.
    EXPECT_FALSE(d.Ioctl(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g - 1, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
  }
}

TEST(StorageQueries, DeviceNumberOfADiskIsTheWholeDisk) {
  TempMachine m(Disks());
  Disk d(2);
  STORAGE_DEVICE_NUMBER n{};
  DWORD returned = 0;
  ASSERT_TRUE(d.Ioctl(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof n, &returned));
  // The 12 bytes are the three fields of STORAGE_DEVICE_NUMBER. PartitionNumber 0 stands for the
  // whole disk rather than a partition.
  EXPECT_EQ(returned, 12u);
  EXPECT_EQ(n.DeviceType, FILE_DEVICE_DISK);
  EXPECT_EQ(n.DeviceNumber, 2u);
  EXPECT_EQ(n.PartitionNumber, 0u);
  EXPECT_FALSE(d.Ioctl(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(StorageQueries, DeviceDescriptorCarriesBusRemovableFlagAndTexts) {
  TempMachine m(Disks());
  {
    Disk d(0);
    // Filling with 0xCC instead of zeros means each text's terminating zero must come from the
    // answer itself.
    std::vector<std::uint8_t> buffer(256, 0xCC);
    DWORD returned = 0;
    ASSERT_TRUE(Descriptor(d, buffer, &returned));
    STORAGE_DEVICE_DESCRIPTOR s;
    std::memcpy(&s, buffer.data(), sizeof s);
    // Version is the structure size, while Size covers the whole answer with its texts and matches
    // returned. Disk 0 has neither a bus word nor a transport and reads as SATA. Its model,
    // firmware and serial fill product, revision and serial, and offset 0 marks the missing
    // vendor.
    EXPECT_EQ(s.Version, sizeof(STORAGE_DEVICE_DESCRIPTOR));
    EXPECT_EQ(returned, s.Size);
    EXPECT_EQ(s.BusType, BusTypeSata);
    EXPECT_EQ(s.RemovableMedia, 0);
    EXPECT_EQ(s.VendorIdOffset, 0u);
    EXPECT_EQ(TextAt(buffer, s.ProductIdOffset), "VANTREL QX480");
    EXPECT_EQ(TextAt(buffer, s.ProductRevisionOffset), "1.02");
    EXPECT_EQ(TextAt(buffer, s.SerialNumberOffset), "VQX4800000001234");
  }
  Disk d(1);
  std::vector<std::uint8_t> buffer(256, 0);
  DWORD returned = 0;
  ASSERT_TRUE(Descriptor(d, buffer, &returned));
  STORAGE_DEVICE_DESCRIPTOR s;
  std::memcpy(&s, buffer.data(), sizeof s);
  // Disk 1's vendor, product, revision and serial are used as they stand, and "bus" and
  // "removable" give the bus type and flag.
  EXPECT_EQ(s.BusType, BusTypeUsb);
  EXPECT_EQ(s.RemovableMedia, 1);
  EXPECT_EQ(TextAt(buffer, s.VendorIdOffset), "Generic");
  EXPECT_EQ(TextAt(buffer, s.ProductIdOffset), "Flash Disk");
  EXPECT_EQ(TextAt(buffer, s.ProductRevisionOffset), "8.07");
  EXPECT_EQ(TextAt(buffer, s.SerialNumberOffset), "0123456789");

  // a short buffer gets the beginning, and Size says how much there is
  std::vector<std::uint8_t> shortBuffer(16, 0);
  ASSERT_TRUE(Descriptor(d, shortBuffer, &returned));
  // returned counts only the 16 bytes that fit, not the full Size.
  EXPECT_EQ(returned, 16u);
  STORAGE_DESCRIPTOR_HEADER header;
  std::memcpy(&header, shortBuffer.data(), sizeof header);
  EXPECT_EQ(header.Size, s.Size);
}

TEST(StorageQueries, BusWordsOfTheDescriptionGiveTheirBusTypes) {
  // A described bus word is matched without regard to case and wins over the transport. A number
  // is expected to give BusTypeiScsi, and an unknown word gives BusTypeUnknown. Without a bus word
  // the transport decides: "ata" gives SATA and "sat" gives USB.
  struct Case {
    json bus;  // null: not described
    const char* transport;
    DWORD type;
  } cases[] = {
      {"Sata", "ata", BusTypeSata}, {"Usb", "ata", BusTypeUsb},   {"Ata", "ide", BusTypeAta},
      {"Scsi", "ata", BusTypeScsi}, {"Sas", "ata", BusTypeSas},   {"RAID", "cmd-ide", BusTypeRAID},
      {"raid", "ata", BusTypeRAID}, {9, "ata", BusTypeiScsi},     {"Bogus", "ata", BusTypeUnknown},
      {nullptr, "ata", BusTypeSata}, {nullptr, "sat", BusTypeUsb},
  };
  for (const auto& c : cases) {
    json disk = {{"number", 0}, {"transport", c.transport}};
    if (!c.bus.is_null()) disk["bus"] = c.bus;
    TempMachine m(json{{"disks", json::array({disk})}});
    Disk d(0);
    std::vector<std::uint8_t> buffer(256, 0);
    DWORD returned = 0;
    ASSERT_TRUE(Descriptor(d, buffer, &returned));
    STORAGE_DEVICE_DESCRIPTOR s;
    std::memcpy(&s, buffer.data(), sizeof s);
    EXPECT_EQ(s.BusType, c.type) << c.bus.dump() << " " << c.transport;
  }
}

TEST(StorageQueries, MalformedPropertyQueriesFailAsWindowsDoes) {
  TempMachine m(Disks());
  Disk d(0);
  std::vector<std::uint8_t> buffer(256, 0);
  DWORD returned = 0;
  STORAGE_PROPERTY_QUERY q{};
  // 8 input bytes are fewer than sizeof q. A short input or no input at all is an invalid
  // parameter.
  EXPECT_FALSE(d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, &q, 8, buffer.data(), 256, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, nullptr, 0, buffer.data(), 256, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, buffer.data(), 4, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // An unknown query type is an invalid parameter, while an unknown property with a valid query
  // type is not supported. QueryType is reset first so that only PropertyId is wrong.
  q.QueryType = 7;
  EXPECT_FALSE(d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, buffer.data(), 256, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  q.PropertyId = 99;
  q.QueryType = PropertyStandardQuery;
  EXPECT_FALSE(d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, buffer.data(), 256, &returned));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  q.PropertyId = StorageDeviceProperty;
  // An exists query needs no output buffer: for a property the disk has, it succeeds and returns 0
  // bytes.
  q.QueryType = PropertyExistsQuery;
  EXPECT_TRUE(d.Ioctl(IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, nullptr, 0, &returned));
  EXPECT_EQ(returned, 0u);
}

TEST(StorageQueries, ScsiAddressIsDescribedOrDefaultsToThePortOfTheDiskNumber) {
  TempMachine m(Disks());
  // A described address comes back as given, with Length 8. Without one, the port is the disk
  // number and path, target and lun are 0, as for disks 0 and 2. Disk 3 describes only "length":
  // 0, so its Length is 0 while its port still comes from its number.
  struct Case {
    int disk;
    ULONG length;
    UCHAR port, path, target, lun;
  } cases[] = {{0, 8, 0, 0, 0, 0}, {1, 8, 4, 1, 2, 3}, {2, 8, 2, 0, 0, 0}, {3, 0, 3, 0, 0, 0}};
  for (const auto& c : cases) {
    Disk d(c.disk);
    SCSI_ADDRESS a{};
    DWORD returned = 0;
    ASSERT_TRUE(d.Ioctl(IOCTL_SCSI_GET_ADDRESS, &a, sizeof a, &a, sizeof a, &returned));
    EXPECT_EQ(returned, sizeof a);
    EXPECT_EQ(a.Length, c.length) << c.disk;
    EXPECT_EQ(a.PortNumber, c.port) << c.disk;
    EXPECT_EQ(a.PathId, c.path);
    EXPECT_EQ(a.TargetId, c.target);
    EXPECT_EQ(a.Lun, c.lun);
    EXPECT_FALSE(d.Ioctl(IOCTL_SCSI_GET_ADDRESS, &a, sizeof a, &a, 4, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
}

TEST(StorageQueries, EachQueryCanFailThroughTheDisksFaults) {
  // For each of the four request codes, disk 0 gets a fault naming that code with error 1. The
  // request then fails, and GetLastError reports ERROR_INVALID_FUNCTION.
  for (DWORD code : {IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_STORAGE_GET_DEVICE_NUMBER, IOCTL_STORAGE_QUERY_PROPERTY,
                     IOCTL_SCSI_GET_ADDRESS}) {
    json d = Disks();
    d["disks"][0]["faults"] = {{"ioctl", json::array({{{"code", code}, {"error", 1}}})}};
    TempMachine m(d);
    Disk disk(0);
    std::vector<std::uint8_t> buffer(256, 0);
    STORAGE_PROPERTY_QUERY q{};
    // returned starts at 7 so the test can see the failure reset it to 0.
    DWORD returned = 7;
    EXPECT_FALSE(disk.Ioctl(code, &q, sizeof q, buffer.data(), 256, &returned)) << std::hex << code;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(returned, 0u);
  }
}
