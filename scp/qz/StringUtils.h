#pragma once
// Text, byte-string, number and time-stamp helpers of the server-command library.
// Texts are 8-bit strings; a byte string is a growable array of 8-bit values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class ThreadHandle;

using Bytes = std::vector<uint8_t>;

inline constexpr std::string::size_type npos = std::string::npos;

// Position of the n-th occurrence of c at or after start; npos when n is 0 or there are fewer.
std::string::size_type FindNth(std::string_view text, char c, unsigned n, std::string::size_type start = 0);

// Leading hexadecimal number of the text; reading stops at the first other character.
int32_t HexToInt(std::string_view text);

// One byte per pair of characters; a non-digit counts 0, an odd last character is paired with 0.
Bytes HexToBytes(std::string_view text);

// Two lower-case hexadecimal digits per byte.
std::string BytesToHex(const Bytes& bytes);
std::string BytesToHex(const void* data, size_t len);

// Appends the parts of text to list (see the rules in the source) and returns the list's size.
// maxParts -1 means no limit.
int Split(const std::string& text, char delimiter, std::vector<std::string>& list, int maxParts = -1);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// At the first c: *before gets the text in front, *after the text behind it. Without c, *before
// gets the whole text and *after stays as it is. Null outputs are skipped.
void SplitAt(const std::string& text, char c, std::string* before, std::string* after);

// Seconds since 1970 in decimal followed by the milliseconds of the second in three digits.
std::string TimestampMs();
// Seconds since 1970 in decimal; with strictlyIncreasing, never the same value twice.
std::string UniqueTimestamp(bool strictlyIncreasing);

// Leading decimal number (0 when there is none), and the decimal text of a number.
int32_t ToInt(std::string_view text);
std::string IntToString(int32_t value);

// Each "|" (byte 124) becomes "[PIPE/]".
Bytes EscapePipes(const Bytes& bytes);

// Where the thread began running: the address of its start routine, 0 for no thread.
uintptr_t GetThreadStartAddress(const ThreadHandle& handle);

// Walks a text from delimiter to delimiter. The text must outlive the tokenizer.
class StringTokenizer {
 public:
  StringTokenizer(const std::string& text, char delimiter);
  std::string Next();
  // The text from the start up to the delimiter that ends the current token (the whole text when
  // none follows it).
  std::string Head() const;
  // The text after the delimiter that ends the current token (empty when none follows it).
  std::string Rest() const;

 private:
  const std::string& text_;
  char delimiter_;
  std::string::size_type current_ = npos;
  std::string::size_type next_ = npos;
  bool started_ = false;
};

}  // namespace qz
