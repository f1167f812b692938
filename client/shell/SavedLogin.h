#pragma once
// The remembered password digest in the per-user INI file. It is a credential, so it is kept
// sealed with the per-user data protection, as "DP1:" and the upper-case hex of the sealed
// bytes; a scrambled INI value is upper-case hex only, so the two forms never meet. Values in
// the older scrambled form are still read.
#include "platform/vcl/Strings.h"

namespace shell {

inline constexpr char kProtectedPrefix[] = "DP1:";

// The protected text form; empty when the data protection is not available.
AnsiString ProtectPasswordHash(const AnsiString& hash);
// The digest the value holds: the protected form unprotected, any other value unscrambled.
// Empty unless that gives exactly 32 hex digits (lower-cased), so an empty or malformed value
// means that no password is remembered.
AnsiString ReadRememberedPasswordHash(const AnsiString& value);

bool IsPasswordDigest(const AnsiString& text);

}  // namespace shell
