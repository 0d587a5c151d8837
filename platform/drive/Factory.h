// Makes the emulated drive a disk's description names.
#pragma once
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/drive/AtaDrive.h"

namespace drive {
// `description` is the disk's "drive" object (keys: platform/drive/Description.h); the drive keeps
// its state in files named after `stateName` inside `stateFolder` (the sectors in
// <stateName>.img, a sparse image created on the first write). Throws std::runtime_error naming
// `stateName` when the description is malformed.
std::shared_ptr<AtaDrive> MakeDrive(const nlohmann::json& description,
                                    const std::filesystem::path& stateFolder,
                                    const std::string& stateName);
}  // namespace drive
