/*
 * Parses the disk's drive description and builds a Drive whose sector image is <stateName>.img
 * inside the state folder.
 */
#include "platform/drive/Factory.h"

#include "platform/drive/Description.h"
#include "platform/drive/Drive.h"

namespace drive {

std::shared_ptr<AtaDrive> MakeDrive(const nlohmann::json& description, const std::filesystem::path& stateFolder,
                                    const std::string& stateName) {
  return std::make_shared<Drive>(ParseDriveDescription(description, stateName), stateFolder / (stateName + ".img"));
}

}  // namespace drive
