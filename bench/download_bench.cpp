// The download component's memory on a large package: a 1 GB package (or the size given in MB as
// the first argument) from a server on loopback in this process, written to a temporary folder.
// Prints the time, the rate, the component's own high-water mark of bytes held, and the peak
// resident memory above the program's resident memory at the start (VmHWM - VmRSS before the
// download, from /proc/self/status); exits 1 when the copy fails or the peak passes 64 MB.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/vcl/WebComponents.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

// A "Vm..." figure of /proc/self/status in KB.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t size = megabytes * 1024 * 1024;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  testing_support::LoopbackHttpServer server([&](const testing_support::HttpRequest&) {
    testing_support::HttpAnswer answer{200, ""};
    answer.fillBytes = size;
    return answer;
  });

  TWebCopy copy;
  copy.ShowDialog = false;
  copy.Items.push_back({server.Url("/fw/package.rar").c_str(), folder.path().toStdString().c_str(), "package.rar"});
  bool done = false;
  copy.OnCopyDone = [&](TObject*) {
    done = true;
    app.quit();
  };
  // The peak counts from here: the application, the server and the component exist.
  const long startKb = StatusKb("VmRSS");
  // The kernel keeps the highest resident size since this reset.
  std::ofstream("/proc/self/clear_refs") << "5";
  QElapsedTimer timer;
  timer.start();
  copy.ThreadExecute();
  if (!done) app.exec();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const long peakKb = StatusKb("VmHWM");
  const auto written = std::filesystem::file_size(std::filesystem::path(folder.path().toStdString()) / "package.rar");
  const double aboveMb = static_cast<double>(peakKb - startKb) / 1024.0;
  std::printf("package %llu MB: %s, %llu bytes written in %.2f s (%.0f MB/s)\n",
              static_cast<unsigned long long>(megabytes),
              copy.LastResult() == TWebCopyResult::Done ? "done" : copy.LastErrorText().c_str(),
              static_cast<unsigned long long>(written), seconds, static_cast<double>(written) / 1048576.0 / seconds);
  std::printf("held by the component at most: %lld bytes\n", static_cast<long long>(copy.HeldBytesHighWater()));
  std::printf("resident at start: %.1f MB, peak: %.1f MB, peak above start: %.1f MB (limit 64 MB)\n",
              static_cast<double>(startKb) / 1024.0, static_cast<double>(peakKb) / 1024.0, aboveMb);
  return copy.LastResult() == TWebCopyResult::Done && written == size && aboveMb < 64.0 ? 0 : 1;
}
