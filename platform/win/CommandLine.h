#pragma once
// Command lines as the program writes them (a Windows command line: blanks separate,
// double quotes group) and as Linux runs them (an argument vector, never a shell).
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Splits a command line with the Windows rules: blanks and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the quote groups;
// 2n+1 backslashes before a quote give n backslashes and a literal quote; other
// backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view line);

// One argument vector as the Exec value of a desktop entry (quoted where the desktop-entry
// rules ask for it, "%" doubled, then escaped as a desktop-entry string).
std::string DesktopExecLine(const std::vector<std::string>& argv);

}  // namespace win
