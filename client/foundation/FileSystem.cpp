/*
 * Converts wide paths to and from their UTF-8 file-system form, and gives the private temporary
 * folder with a trailing slash.
 */
#include "client/foundation/FileSystem.h"

#include "platform/win/Folders.h"

namespace foundation {

std::string ToFsPath(const WideString& path) { return vcl::WideToUtf8(path); }

WideString FromFsPath(const std::string& fsPath) { return vcl::Utf8ToWide(fsPath); }

WideString PrivateTempFolder() {
  const auto dir = win::TempFolder();
  return dir ? FromFsPath(dir->string() + "/") : WideString();
}

}  // namespace foundation
