/*
 * Splits manager and relay lines into heap-allocated tokens, hashes files with MD5 in 512-byte
 * blocks, reads file sizes and checks file names. The tokenizer runs twice over the same text: the
 * first pass counts the tokens and finds the longest, and the second fills buffers of that size.
 */
#include "core/CoreHelpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/CoreLog.h"
#include "core/Md5.h"

namespace qzcore {

namespace {

bool IsSeparator(char c) { return c == ',' || c == ':' || c == '\n' || c == '\0'; }

// One pass of the tokenizer; emit(token) for every token that is not empty.
template <typename Emit>
void ScanTokens(const char* text, Emit emit) {
  std::string cur;
  bool quoted = false;
  for (const char* p = text;; ++p) {
    const char c = *p;
    // A quote toggles quoting and is never kept, so a"b,c"d yields the single token ab,cd.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // The terminating NUL ends the line even inside an unclosed quote.
    if (c == '\0' || (!quoted && IsSeparator(c))) {
      if (!cur.empty()) emit(cur);
      cur.clear();
      if (c == '\0') return;
      continue;
    }
    // Only leading blanks are skipped, so " x y ,z" yields the tokens "x y " and "z".
    if (c == ' ' && !quoted && cur.empty()) continue;
    cur += c;
  }
}

}  // namespace

int SplitTokens(const char* text, char*** tokens) {
  *tokens = nullptr;
  if (!text) return 0;
  int count = 0;
  size_t longest = 0;
  ScanTokens(text, [&](const std::string& t) {
    ++count;
    longest = std::max(longest, t.size());
  });
  // With no tokens, *tokens stays null, which FreeTokens accepts.
  if (count == 0) return 0;
  // For example, ok: "a b", c gives the three tokens ok, a b and c, each in a 4-byte buffer.
  char** list = new char*[static_cast<size_t>(count)];
  int i = 0;
  ScanTokens(text, [&](const std::string& t) {
    list[i] = new char[longest + 1];
    std::memcpy(list[i], t.c_str(), t.size() + 1);
    ++i;
  });
  *tokens = list;
  return count;
}

void FreeTokens(char** tokens, int count) {
  if (!tokens) return;
  for (int i = 0; i < count; ++i) delete[] tokens[i];
  delete[] tokens;
}

void Md5Hex(const uint8_t digest[16], char out[33]) {
  // Each snprintf writes two digits and a NUL, and the next pair overwrites that NUL.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02X", digest[i]);
  out[32] = '\0';
}

int GetHashFromFile(const WideString& path, int32_t length, uint8_t digest[16]) {
  FILE* f = std::fopen(vcl::WideToUtf8(path).c_str(), "rb");
  if (!f) {
    CORE_LOG("GetHashFromFile() - Failed opening file.\n");
    return 1;
  }
  int64_t left = length;
  // A zero or negative length means the whole file, measured by seeking to its end.
  if (length <= 0) {
    std::fseek(f, 0, SEEK_END);
    left = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
  }
  Md5 md5;
  char block[512];
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof block));
    size_t got = std::fread(block, 1, want, f);
    // A short read ends the loop, so a file shorter than length is digested whole and the result
    // is still 0.
    if (got == 0) break;
    md5.Update(block, got);
    left -= static_cast<int64_t>(got);
  }
  md5.Final(digest);
  std::fclose(f);
  return 0;
}

int GetHashFromFile(const WideString& path, uint8_t digest[16]) { return GetHashFromFile(path, 0, digest); }

int32_t FileSize(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return 0;
  // An empty file also gives 0, so 0 alone does not tell a failure from a size.
  if (st.st_size > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(st.st_size);
}

int32_t FileSize(const WideString& path) { return FileSize(vcl::WideToUtf8(path).c_str()); }

int IsFilenameValid(const WideString& path) {
  const size_t slash = path.find_last_of(u'/');
  const std::u16string_view name = slash == WideString::npos ? std::u16string_view(path)
                                                             : std::u16string_view(path).substr(slash + 1);
  if (name.size() > 255) return 0;
  for (unsigned char c : vcl::WideToAnsi(name)) {
    // c < 0x20 is tested first, so a NUL byte never reaches strchr, which would match the
    // terminator. An empty name passes.
    if (c < 0x20 || std::strchr("\"*/:<>?\\|", c)) return 0;
  }
  return 1;
}

}  // namespace qzcore
