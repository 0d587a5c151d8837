// Device-change broadcasts of the machine: a volume's arrival or removal.
#include <cctype>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/win32/messages.h"

namespace machine {

bool Machine::AnnounceVolumeChange(bool arrival, const std::string& root) {
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0]))) return false;
  const int letter = std::toupper(static_cast<unsigned char>(root[0])) - 'A';
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << letter;
  volume.dbcv_flags = 0;
  win32::BroadcastSystemMessage(WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                reinterpret_cast<LPARAM>(&volume));
  return true;
}

}  // namespace machine
