// Device-change broadcasts of the machine (a volume's arrival or removal) and the unplugging and
// replugging of a disk that cause them.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/machine/Volumes.h"
#include "platform/win32/messages.h"

namespace machine {
namespace {

// The device-tree id behind a disk's interface path: "\\?\ide#diskx#5&1&0#{guid}" is the node
// "IDE\DiskX\5&1&0" (compared without regard to case).
std::string NodeIdOfPath(const std::string& path) {
  std::string id = path;
  // A disk's interface path loses its "\\?\" prefix first, so "\\?\ide#diskx#5&1&0#{guid}" becomes
  // "ide#diskx#5&1&0#{guid}".
  if (id.rfind("\\\\?\\", 0) == 0) id.erase(0, 4);
  // Everything from the last "#{" is cut, dropping the interface class GUID and leaving
  // "ide#diskx#5&1&0".
  if (const auto guid = id.rfind("#{"); guid != std::string::npos) id.erase(guid);
  // The remaining '#' separators become '\', giving "ide\diskx\5&1&0"; the case is left as it is,
  // and SetPresent does the comparison.
  for (char& c : id)
    if (c == '#') c = '\\';
  return id;
}

}  // namespace

bool Machine::AnnounceVolumeChange(bool arrival, const std::string& root) {
  // Only a root that starts with a drive letter and a colon is announced; any other root returns
  // false and broadcasts nothing.
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0]))) return false;
  const int letter = std::toupper(static_cast<unsigned char>(root[0])) - 'A';
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  // The unit mask has one bit per letter counted from A, so "c:\" gives letter 2 and mask 0x4.
  volume.dbcv_unitmask = 1u << letter;
  volume.dbcv_flags = 0;
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                reinterpret_cast<LPARAM>(&volume));
  return true;
}

}  // namespace machine

namespace machine {

bool Machine::UnplugDisk(int number) {
  std::vector<std::string> roots;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto disk = std::find_if(disks_.begin(), disks_.end(), [&](const Disk& d) { return d.number == number; });
    // An unknown disk number changes nothing and returns false.
    if (disk == disks_.end()) return false;
    disk->plugged = false;
    // A disk without an interface path has no device node to hide.
    if (!disk->path.empty()) devices_.SetPresent(NodeIdOfPath(disk->path), false);
    // SetDiskPresent returns the roots whose arrival or removal must be announced.
    roots = volumes_->SetDiskPresent(number, false);
  }
  // The broadcasts run after the lock scope has closed, so mutex_ is not held while they go out.
  for (const auto& root : roots) AnnounceVolumeChange(false, root);
  return true;
}

bool Machine::ReplugDisk(int number) {
  std::vector<std::string> roots;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto disk = std::find_if(disks_.begin(), disks_.end(), [&](const Disk& d) { return d.number == number; });
    // Replugging is refused for an unknown disk and for one that is already plugged in, so nothing
    // is power-cycled twice.
    if (disk == disks_.end() || disk->plugged) return false;
    // The drive is power-cycled before the disk is marked plugged and its node and volumes return.
    if (disk->drive) disk->drive->PowerCycle();
    disk->plugged = true;
    if (!disk->path.empty()) devices_.SetPresent(NodeIdOfPath(disk->path), true);
    roots = volumes_->SetDiskPresent(number, true);
  }
  for (const auto& root : roots) AnnounceVolumeChange(true, root);
  return true;
}

}  // namespace machine
