// What the test benches share: the simulated machine (one ATA disk, volume D:\ on a host folder),
// the wall clock of a run from its first progress report to its last, and the report of a run that
// did not pass.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "device/DiskDevice.h"

namespace bench {

inline const std::string kDevicePath = "\\\\?\\ide#benchdisk";

// A machine folder of this process below `parent`: `prefix` + the process id.
inline std::filesystem::path MachineFolder(const std::filesystem::path& parent, const char* prefix) {
  return parent / (prefix + std::to_string(::getpid()));
}

// Disk 1 at kDevicePath with `sectors` sectors, volume D:\ on `folder`; with `directIo` the
// volume's direct I/O setting. The drive takes no time of its own (no latency, no transfer rate),
// so that the host's file system and the engine are what is measured.
inline nlohmann::json Description(std::uint64_t sectors, const std::filesystem::path& folder,
                                  std::optional<bool> directIo = std::nullopt) {
  nlohmann::json volume = {{"root", "D:\\"}, {"disk", 1}, {"folder", folder.string()}};
  if (directIo) volume["directIo"] = *directIo;
  const nlohmann::json drive = {{"sectors", sectors},
                                {"timing", {{"megabytesPerSecond", 0}, {"latencyMicroseconds", 0}}}};
  return {{"disks", {{{"number", 1}, {"path", kDevicePath}, {"transport", "ata"}, {"drive", drive}}}},
          {"volumes", nlohmann::json::array({volume})}};
}

// The wall time of a run: the device's synchronise hook notes the first and the latest report.
class ReportClock {
 public:
  explicit ReportClock(DiskDevice& device) {
    device.SetSynchronizeHook([this](const std::function<void()>& procedure) {
      procedure();
      last_ = Clock::now();
      if (!started_) first_ = last_, started_ = true;
    });
  }
  double Seconds() const { return std::chrono::duration<double>(last_ - first_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point first_{}, last_{};
  bool started_ = false;
};

// The lines and the result of a run that did not pass, on stderr; 1.
inline int Failed(const ReplyList& replies, std::uint8_t result) {
  for (const auto& line : replies) std::fprintf(stderr, "%s\n", line.text.c_str());
  std::fprintf(stderr, "result %u\n", result);
  return 1;
}

}  // namespace bench
