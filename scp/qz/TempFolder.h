#pragma once
// The program's private per-user temporary folder: $TMPDIR (or /tmp) + "/zorv-<uid>", mode 0700,
// owned by the user. Stands in until the platform's folder service provides it.
#include <string>

namespace qz {

// The folder's path, created when missing; empty when it cannot be made safe (not a directory,
// a link, or owned by someone else).
std::string PrivateTempFolder();

}  // namespace qz
