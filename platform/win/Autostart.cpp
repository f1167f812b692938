/*
 * Turns a Run-key value into an XDG autostart desktop entry. The value name chooses the file name,
 * and the command line is split by the Windows rules and rebuilt as an Exec line.
 */
#include "platform/win/Autostart.h"

#include <cstdio>

#include "platform/vcl/Strings.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Folders.h"
#include "platform/win/PrivateFiles.h"

namespace win {

namespace fs = std::filesystem;

namespace {

// Value of a desktop-entry string key.
std::string EscapeDesktopString(std::string_view s) {
  // Only the backslash and the three control characters are escaped.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

fs::path AutostartEntryPath(std::string_view valueName) {
  // Letters, digits, '.' and '-' stay; every other byte becomes "_XX", so that distinct
  // names never share a file.
  std::string file;
  for (unsigned char c : vcl::AnsiLowerCase(valueName)) {
    // A dot is kept only after the first character, so the file name never begins with one. The
    // underscore is not kept, so it is escaped too, and an escape can never be confused with a
    // kept character. For example, "My App" becomes "my_20app.desktop".
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (c == '.' && !file.empty());
    if (keep) {
      file += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", c);
      file += hex;
    }
  }
  return AutostartFolder() / (file + ".desktop");
}

bool WriteAutostartEntry(std::string_view valueName, std::string_view commandLine) {
  std::vector<std::string> argv = SplitCommandLine(vcl::AnsiToUtf8(commandLine));
  // A command that is empty or blank, or whose program is an empty quoted argument, is refused.
  if (argv.empty() || argv[0].empty()) return false;
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" + EscapeDesktopString(vcl::AnsiToUtf8(valueName)) + "\n"
      "Exec=" + DesktopExecLine(argv) + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  fs::path target = AutostartEntryPath(valueName);
  std::error_code ec;
  // A failure here is left for the write that follows to report.
  fs::create_directories(target.parent_path(), ec);
  return WriteFileAtomic(target, entry, 0644);
}

bool DeleteAutostartEntry(std::string_view valueName) {
  std::error_code ec;
  fs::remove(AutostartEntryPath(valueName), ec);
  // Removing a file that does not exist is not an error, so a name with no entry gives true.
  return !ec;
}

}  // namespace win
