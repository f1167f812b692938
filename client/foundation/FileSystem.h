#pragma once
// Where the program's wide paths meet the file system. Paths are wide strings with "/"
// separators; the file system sees their UTF-8 form, made here and nowhere else.
#include <string>

#include "platform/vcl/Strings.h"

namespace foundation {

std::string ToFsPath(const WideString& path);
WideString FromFsPath(const std::string& fsPath);

// The program's private per-user temporary folder, with a trailing "/": "<TMPDIR or /tmp>/zorv-<uid>",
// created with mode 0700 when missing. Empty when it cannot be made, or when what is there is not a
// folder of ours that only we can enter (so nobody else can plant or read our temporary files).
WideString PrivateTempFolder();

}  // namespace foundation
