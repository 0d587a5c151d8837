// A small simulated machine in a temporary folder, installed as the platform's backend for the
// life of the fixture.
#pragma once
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine/Machine.h"

namespace testing_support {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("sorvanta-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempMachine {
 public:
  explicit TempMachine(const nlohmann::json& description)
      : scoped_(machine::Machine::Create(folder_.path() / "machine", description)) {}
  machine::Machine& operator*() { return *scoped_; }
  machine::Machine* operator->() { return &*scoped_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;  // declared first: removed after the machine is gone
  machine::ScopedMachine scoped_;
};

}  // namespace testing_support
