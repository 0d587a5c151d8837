// The seed corpus of each fuzz target, replayed through the target's entry function: every input
// ends without a crash (and, in the sanitizer build, without a leak or a read outside its bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/Entries.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Corpus(const char* target) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(SORVANTA_FUZZ_CORPUS) / target))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Replay(const char* target, int (*entry)(const std::uint8_t*, std::size_t)) {
  const auto files = Corpus(target);
  EXPECT_FALSE(files.empty()) << target;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = Bytes(file);
    EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace

TEST(FuzzCorpus, MachineDescriptions) { Replay("machine", FuzzMachineDescription); }

TEST(FuzzCorpus, DriveAnswers) { Replay("drive", FuzzDriveAnswer); }
