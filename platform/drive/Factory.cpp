#include "platform/drive/Factory.h"

namespace drive {
namespace {
// Answers every command with ABRT until the full drive model is in place.
class AbortingDrive : public AtaDrive {
 public:
  AtaOutcome Execute(const AtaRequest& request) override {
    AtaOutcome out;
    out.current[0] = kErrorAbrt;
    out.current[5] = request.current[5];
    out.current[6] = kStatusDrdy | kStatusErr;
    return out;
  }
};
}  // namespace

std::shared_ptr<AtaDrive> MakeDrive(const nlohmann::json&, const std::filesystem::path&, const std::string&) {
  return std::make_shared<AbortingDrive>();
}
}  // namespace drive
