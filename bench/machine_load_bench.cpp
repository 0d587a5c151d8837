// The machine-description loader on 16 MiB machine.json files of the shapes that cost it most:
// long lists of numbers, of objects and of lists, objects with many keys (or one key written
// again and again), nesting up to the limit, device trees of many small nodes (all well
// formed, or each one faulty) and USB trees of many empty ports.
// Each shape is opened by Machine::Open in a process of its own (this program started again),
// which reports the wall time and its peak resident memory (VmHWM, the text read included).
//
//   bench_machine_load [shape ...]     (no shape: all of them)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/DescriptionCheck.h"
#include "platform/machine/Machine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = machine::kMaxDescriptionBytes - 64;  // room for the closing brackets

// `head`, then `item` joined by commas until the text is about kSize long, then `tail`.
std::string Repeat(const std::string& head, const std::string& item, const std::string& tail) {
  std::string text = head;
  text.reserve(kSize + tail.size() + item.size());
  bool first = true;
  while (text.size() + item.size() + 1 + tail.size() <= kSize) {
    if (!first) text += ',';
    text += item;
    first = false;
  }
  return text + tail;
}

// `item` `count` times, joined by commas.
std::string Joined(const std::string& item, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text;
}

// Lists nested `levels` deep: [[[...]]].
std::string Nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// "devices": a root with 128 chains of nodes 32 levels deep (the deepest a device tree is; 3969
// nodes, within kMaxDeviceNodes).
std::string DeepDevices() {
  std::string chain = R"({"id":"L"})";
  for (int level = 2; level < 32; ++level) chain = R"({"id":"L","children":[)" + chain + "]}";
  std::string text = R"("devices":{"root":{"id":"R","children":[)";
  for (int i = 0; i < 128; ++i) text += (i ? "," : "") + chain;
  return text + "]}}";
}

// A tree of `node` texts two levels below its root: `head` opens the root's list, `open` ...
// `close` is a node of the levels between, each list holds `fanout` entries but the last level's,
// which holds as many as the size leaves room for; `tail` closes the root.
std::string Tree(const std::string& head, const std::string& open, const std::string& close, int fanout,
                 const std::string& node, const std::string& tail) {
  std::string text = head;
  text.reserve(kSize);
  const std::size_t leaves = (kSize - head.size()) / (node.size() + 1) / (fanout * fanout) + 1;
  const std::size_t margin = fanout * (close.size() + open.size() + 2) + tail.size() + 64;
  for (int a = 0; a < fanout && text.size() + margin < kSize; ++a) {
    if (a) text += ',';
    text += open;
    for (int b = 0; b < fanout; ++b) {
      if (b) text += ',';
      text += open;
      for (std::size_t c = 0; c < leaves && text.size() + node.size() + margin < kSize; ++c) {
        if (c) text += ',';
        text += node;
      }
      text += close;
    }
    text += close;
  }
  return text + tail;
}

// A device tree of `node` texts: the root's 256 children each with 256 children, each with as
// many children as the size leaves room for.
std::string DeviceTree(const std::string& node) {
  return Tree(R"({"devices":{"root":{"id":"R","children":[)", R"({"id":"A","children":[)", "]}", 256, node,
              "]}}}");
}

// A USB tree of `port` texts: the root hub's 255 ports each with a hub of 255 ports, each with a
// hub of as many ports as the size leaves room for.
std::string UsbTree(const std::string& port) {
  return Tree(R"({"usb":{"controllers":[{"number":0,"rootHub":{"ports":[)", R"({"hub":{"ports":[)", "]}}", 255,
              port, "]}}]}}");
}

// Keys "k0000000", "k0000001", ... each with `value`, inside `head` ... `tail`.
std::string ManyKeys(const std::string& head, const std::string& value, const std::string& tail) {
  std::string text = head;
  text.reserve(kSize);
  char key[32];
  for (unsigned i = 0; text.size() + 32 + value.size() + tail.size() < kSize; ++i) {
    std::snprintf(key, sizeof key, "%s\"k%07u\":", i ? "," : "", i);
    text += key;
    text += value;
  }
  return text + tail;
}

// A device tree of as many nodes as the size leaves room for, each with 64 properties of 256
// empty texts.
std::string DeviceTexts() {
  std::string lists;
  for (int p = 0; p < 64; ++p) lists += (p ? ",\"" : "\"") + std::to_string(p) + "\":[" + Joined("\"\"", 256) + "]";
  return Tree(R"({"devices":{"root":{"id":"R","children":[)", R"({"id":"A","children":[)", "]}", 16,
              R"({"id":"n","properties":{)" + lists + "}}", "]}}}");
}

// The registry at its bounds: 1024 keys of 1024 values each, each an empty text.
std::string RegistryValues() {
  std::string text = R"({"registry":{)";
  char name[32];
  for (int k = 0; k < 1024; ++k) {
    std::snprintf(name, sizeof name, "%s\"k%04d\":{", k ? "," : "", k);
    text += name;
    for (int v = 0; v < 1024; ++v) {
      std::snprintf(name, sizeof name, "%s\"%d\":\"\"", v ? "," : "", v);
      text += name;
    }
    text += "}";
  }
  return text + "}}";
}

struct Shape {
  const char* name;
  std::function<std::string()> text;
};

std::vector<Shape> Shapes() {
  return {
      {"numbers", [] { return Repeat(R"({"disks":[)", "1", "]}"); }},
      {"objects", [] { return Repeat("[", "{}", "]"); }},
      {"objects-in-disks", [] { return Repeat(R"({"disks":[)", "{}", "]}"); }},
      {"lists", [] { return Repeat(R"({"disks":[)", "[]", "]}"); }},
      {"keys", [] { return ManyKeys("{", "1", "}"); }},
      {"registry-keys", [] { return ManyKeys(R"({"registry":{)", "{}", "}}"); }},
      {"same-key", [] { return Repeat(R"({"settings":{)", R"("makerHost":"h")", "}}"); }},
      // lists nested to the limit, where a key takes a text
      {"deep-lists", [] { return Repeat(R"({"disks":[{"number":0,"bridge":[)", Nested(machine::kMaxNesting - 4), "]}]}"); }},
      // device trees 32 levels deep, 128 of them side by side, the section written again and again
      {"deep-device-trees", [] { return Repeat("{", DeepDevices(), "}"); }},
      {"device-tree", [] { return DeviceTree(R"({"id":"n"})"); }},
      {"device-tree-faulty", [] { return DeviceTree(R"({"id":""})"); }},
      {"usb-tree", [] { return UsbTree("{}"); }},
      {"device-texts", DeviceTexts},
      {"registry-values", RegistryValues},
  };
}

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Opens the machine in `folder` and reports; 0.
int OpenAndReport(const char* name, const fs::path& folder) {
  const auto bytes = fs::file_size(folder / "machine.json");
  const auto start = std::chrono::steady_clock::now();
  std::string outcome = "opened";
  try {
    machine::Machine::Open(folder);
  } catch (const std::exception& e) {
    outcome = e.what();
    const auto at = outcome.find("machine.json: ");
    if (at != std::string::npos) outcome = outcome.substr(at + 14);
    if (outcome.size() > 110) outcome = outcome.substr(0, 110) + "...";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = PeakKilobytes();
  std::printf("%-19s %6.1f MiB  %8.3f s  peak %7.1f MiB (%4.1fx)  %s\n", name, bytes / 1048576.0, seconds,
              peak / 1024.0, peak * 1024.0 / static_cast<double>(bytes), outcome.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--open") == 0) return OpenAndReport(argv[2], argv[3]);
  const fs::path folder = fs::temp_directory_path() / ("machine-load-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  int failed = 0;
  for (const auto& shape : Shapes()) {
    bool chosen = argc < 2;
    for (int i = 1; i < argc; ++i) chosen = chosen || std::strcmp(argv[i], shape.name) == 0;
    if (!chosen) continue;
    std::ofstream(folder / "machine.json", std::ios::binary) << shape.text();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", argv[0], "--open", shape.name, folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%-19s the child ended abnormally (status %d)\n", shape.name, status);
      failed = 1;
    }
  }
  fs::remove_all(folder);
  return failed;
}
