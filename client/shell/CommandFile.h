#pragma once
// Command files: how the audio editor hands a recording over. A second start passes
// "/Cmd=<path>" in a global atom; the path names a small INI text with section [MediaUpload]
// (Filename, Comment). Only files in the program's private temporary folder are trusted, and
// only an MP3 file in that same folder is uploaded: any other process could otherwise have the
// program upload and then delete any file of the user.
#include <optional>

#include "platform/vcl/Strings.h"

namespace shell {

// The longest command text the handler reads from the atom (a buffer of 240 characters).
inline constexpr int kCommandTextLimit = 239;

// "/Cmd=%[^\r\n]": the prefix and at least one character; the path runs up to the first CR or LF.
std::optional<WideString> ParseCommandText(const WideString& text);

struct TMediaUpload {
  WideString Filename;
  WideString Comment;
};

// Reads [MediaUpload] the way the profile functions do: section and key names ignore letter case,
// blanks around "=" and around the value are dropped, a missing key is empty. Text in UTF-8 when
// it is valid UTF-8, else in the system code page. A file that cannot be read gives empty values.
TMediaUpload ReadCommandFile(const WideString& path);

// Whether path lies directly in folder (both taken with links of their folders resolved).
bool IsDirectlyIn(const WideString& path, const WideString& folder);
// The command file is trusted when it lies in the private temporary folder.
bool IsTrustedCommandFile(const WideString& commandFile, const WideString& tempFolder);
// The media file is trusted when it is an ".mp3" file (any letter case) in that same folder.
bool IsTrustedMediaFile(const WideString& mediaFile, const WideString& tempFolder);

}  // namespace shell
