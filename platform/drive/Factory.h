// Makes the emulated drive a disk's description names.
#pragma once
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/drive/AtaDrive.h"

namespace drive {
// `description` is the disk's "drive" object; the drive keeps its state (sector image, security,
// SMART counters) in files named after `stateName` inside `stateFolder`.
std::shared_ptr<AtaDrive> MakeDrive(const nlohmann::json& description,
                                    const std::filesystem::path& stateFolder,
                                    const std::string& stateName);
}  // namespace drive
