/*
 * Installs a ShellExecute handler that starts programs found by bare name in the program's own
 * folder and hands every other target to the desktop through Qt; ProgramBesideUs does the folder
 * lookup for the handler and for other callers.
 */
#include "platform/vcl/ShellLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cstdio>
#include <filesystem>

#include "platform/win32/shell.h"

namespace vcl {
namespace {

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

}  // namespace

std::string ProgramBesideUs(const std::string& programFolder, const std::string& file) {
  // A bare name has no '/', '\' or ':', so a name with a folder or drive part finds nothing here.
  if (file.empty() || file.find_first_of("/\\:") != std::string::npos || !EndsWithExe(file)) return "";
  const std::filesystem::path folder(programFolder);
  // Tries the name as given, then without its last four characters: "check.exe" looks for
  // "check.exe", then "check".
  for (const std::string& name : {file, file.substr(0, file.size() - 4)}) {
    const QFileInfo info(QString::fromStdString((folder / name).string()));
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath().toStdString();
  }
  return "";
}

void RouteShellExecute(const std::string& programFolder) {
  win32::SetShellService([programFolder](const win32::ShellRequest& r) -> INT {
    if (!r.operation.empty() && r.operation != "open") return SE_ERR_NOASSOC;
    // Only bare program names take this path; an .exe given with a folder falls through to the
    // desktop handler below.
    if (EndsWithExe(r.file) && r.file.find_first_of("/\\:") == std::string::npos) {
      const std::string program = ProgramBesideUs(programFolder, r.file);
      if (program.empty()) {
        std::fprintf(stderr, "ShellExecute: %s is not beside the program (%s)\n", r.file.c_str(),
                     programFolder.c_str());
        return SE_ERR_FNF;
      }
      const QStringList arguments =
          r.parameters.empty() ? QStringList() : QProcess::splitCommand(QString::fromStdString(r.parameters));
      // 42 is the success result, as any ShellExecute result above 32 is.
      return QProcess::startDetached(QString::fromStdString(program), arguments) ? 42 : SE_ERR_ACCESSDENIED;
    }
    const QUrl url = QUrl::fromUserInput(QString::fromStdString(r.file));
    return url.isValid() && QDesktopServices::openUrl(url) ? 42 : SE_ERR_NOASSOC;
  });
}

}  // namespace vcl
