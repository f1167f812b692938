#pragma once
// The folders the program names, mapped to XDG folders. Each can be moved by an
// environment variable, so that tests and portable runs use folders of their own:
//
//   ZORV_ALLUSERSPROFILE  what ALLUSERSPROFILE reads as     default $XDG_DATA_HOME/zorv/AllUsers
//   ZORV_APPDATA          what APPDATA reads as             default $XDG_DATA_HOME
//   ZORV_TEMP             the private temporary folder      default $TMPDIR/zorv-<uid> (/tmp without TMPDIR)
//   ZORV_PROGRAM_DIR      the program folder                default the running program's folder
//
// The program appends "/Application Data/ZORV/" to ALLUSERSPROFILE and "/ZORV/" to APPDATA.
// ZORV_ALLUSERSPROFILE or ZORV_APPDATA set to the empty text make that variable read as empty
// (the program then falls back to its own folder).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcl/Strings.h"

namespace win {

std::filesystem::path XdgConfigHome();
std::filesystem::path XdgDataHome();

// $XDG_CONFIG_HOME/zorv: the registry files and the data-protection key. Not created here.
std::filesystem::path UserConfigFolder();
// The same, made when missing (mode 0700); nothing when it is not ours alone to change.
std::optional<std::filesystem::path> EnsureUserConfigFolder();

// The stand-in for ALLUSERSPROFILE; empty when overridden empty.
std::filesystem::path AllUsersProfile();
// ALLUSERSPROFILE + "/Application Data", the all-users data folder; empty with an empty profile.
std::filesystem::path AllUsersDataFolder();
// The stand-in for APPDATA, the per-user application-data folder; empty when overridden empty.
std::filesystem::path AppDataFolder();

// The running program file (/proc/self/exe) and the program folder.
std::filesystem::path ProgramFile();
std::filesystem::path ProgramFolder();

// The program's temporary folder: private to the user (mode 0700), created on demand.
// Nothing when it cannot be made, or when it exists but belongs to someone else or is open
// to other users (it is then not used: another user could read or plant files in it).
std::optional<std::filesystem::path> TempFolder();

// The private folder of the per-user sockets: $XDG_RUNTIME_DIR/zorv, or /tmp/zorv-<uid>-run
// without a runtime folder. Created on demand and checked like the temporary folder.
std::optional<std::filesystem::path> RuntimeFolder();

// An environment variable as the program reads it: ALLUSERSPROFILE and APPDATA (any letter
// case, as on Windows) give the stand-ins above; any other name the process environment.
// Nothing when the variable is not set.
std::optional<std::string> EnvironmentVariable(std::string_view name);

// The user's XDG autostart folder ($XDG_CONFIG_HOME/autostart).
std::filesystem::path AutostartFolder();

}  // namespace win

// The platform's calls. Lengths and results count UTF-16 units. GetEnvironmentVariableW
// returns the length copied (without the terminating zero), or the size needed (with it)
// when the buffer is too small, or 0 when the variable is not set or is empty.
uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, uint32_t size);
// The temporary folder with a trailing "/"; same return rule; 0 when there is none.
uint32_t GetTempPathW(uint32_t size, char16_t* buffer);
