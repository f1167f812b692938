#pragma once
// Per-user data protection: bytes sealed so that only the same user account on this
// computer can read them back. AES-256-GCM with a random per-user key kept in
// $XDG_CONFIG_HOME/zorv/data.key (mode 0600, made on first use), a fresh random nonce per
// value; a changed, cut or foreign value does not unprotect.
#include <filesystem>
#include <string>
#include <string_view>

namespace win {
std::filesystem::path DataKeyFile();
}  // namespace win

// False (and out left empty) when the key cannot be made or read: a key file that is not a
// plain file of ours, closed to other users, is not used.
bool CryptProtectData(std::string_view plain, std::string& out);
// False when the value was not protected by this user's key or was changed since.
bool CryptUnprotectData(std::string_view data, std::string& out);
