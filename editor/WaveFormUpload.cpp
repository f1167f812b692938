// The hand-off to the main client: the selection as an MP3 and a three-line command file in the
// program's private temporary folder (the only folder from which the main client takes command
// files), then the shell's "open" on the command file, which starts or reaches the main client.
#include <QDateTime>
#include <QFile>
#include <filesystem>
#include <string>

#include "editor/WaveForm.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Folders.h"
#include "platform/win/PrivateFiles.h"
#include "platform/win/Shell.h"

namespace wavesmith {

namespace {

bool IsAscii(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

int WaveForm::MediaUpload(const QString& name) {
  const auto folder = win::TempFolder();
  if (!folder) return 0;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(vcl::GetClock().WallMs(), Qt::UTC);
  const std::string base =
      "tmpzorvs" + now.toString("yyyyMMdd_").toStdString() + now.toString("HHmmss").toStdString();
  const std::string mediaPath = (*folder / (base + ".mp3")).string();
  const std::string commandPath = (*folder / (base + ".zorv")).string();

  if (SaveMP3(QFile::decodeName(mediaPath.c_str())) != 0) {
    // Nothing of a failed save is handed on, nor left behind.
    std::error_code ec;
    std::filesystem::remove(mediaPath, ec);
    return 0;
  }
  // The main client reads the file as UTF-8 when it is valid UTF-8, else in the system code page.
  // A plain-ASCII path lets the name go in the code page; any other path is the file system's
  // UTF-8, and then the name must be UTF-8 too.
  const std::string comment =
      IsAscii(mediaPath) ? vcl::WideToAnsi(name.toStdU16String()) : name.toUtf8().toStdString();
  const std::string text = "[MediaUpload]\r\nFilename = " + mediaPath + "\r\nComment = " + comment + "\r\n";
  if (!win::WriteFileAtomic(commandPath, text)) return 0;
  const WideString file = vcl::Utf8ToWide(commandPath);
  ShellExecuteW(nullptr, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return 0;
}

}  // namespace wavesmith
