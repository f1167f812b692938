#pragma once
// A value under the user's Run key starts a program at log-on on Windows. Here the same
// value is mirrored into an XDG autostart entry, which the desktop reads at log-in.
#include <filesystem>
#include <string_view>

namespace win {

// The registry key (below HKEY_CURRENT_USER) whose string values are autostart commands.
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// $XDG_CONFIG_HOME/autostart/<value name>.desktop; the name is lower-cased (value names
// ignore letter case) and reduced to safe file-name characters.
std::filesystem::path AutostartEntryPath(std::string_view valueName);

// Writes (replaces) the entry for a Run value whose data is a Windows command line in the
// system code page. False when the command is empty or the file cannot be written.
bool WriteAutostartEntry(std::string_view valueName, std::string_view commandLine);
// Removes the entry; true when none is left.
bool DeleteAutostartEntry(std::string_view valueName);

}  // namespace win
