#pragma once
// Small helpers the session, the transfer and the playback share: the tokenizer of the manager
// and relay lines, file digests as upper-case hex, file sizes, and the file-name check.
#include <cstdint>
#include <string>

#include "platform/vcl/Strings.h"

namespace qzcore {

// Splits a line on ',', ':', '\n' and its end, except inside double quotes (the quotes are not
// kept). Blanks at a token's start are skipped unless quoted; empty tokens are dropped. Returns
// the count; *tokens gets count strings (new[]), each as long as the longest token plus one.
int SplitTokens(const char* text, char*** tokens);
void FreeTokens(char** tokens, int count);

// 16 bytes as 32 upper-case hex digits and a NUL (out holds 33 bytes).
void Md5Hex(const uint8_t digest[16], char out[33]);

// MD5 of the first length bytes of the file (the whole file when length is 0; a shorter file is
// digested whole). 0, or 1 when the file cannot be opened (digest untouched).
int GetHashFromFile(const WideString& path, int32_t length, uint8_t digest[16]);
int GetHashFromFile(const WideString& path, uint8_t digest[16]);

// The size of a file, 0 when it cannot be read or does not fit 32 bits.
int32_t FileSize(const char* path);
int32_t FileSize(const WideString& path);

// The name part (after the last "/") holds no byte below 0x20 and none of " * / : < > ? \ |
// once in the system code page. 1 valid, 0 invalid.
int IsFilenameValid(const WideString& path);

}  // namespace qzcore
