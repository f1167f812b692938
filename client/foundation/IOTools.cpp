/*
 * Reads and writes the program's binary files through stdio. Each number is stored as fixed-size
 * little-endian bytes, and each string as an int32 length followed by its bytes. Wide strings are
 * converted to UTF-8 and passed through a byte substitution built in the constructor, and
 * Unscramble reverses it. Read failures can stay quiet when report is false; write failures always
 * go to the reporter. The file also provides two XOR checksums, one over a buffer and one over a
 * file, and packs the compile-time program version into 32 bits and formats it back as text.
 */
#include "client/foundation/IOTools.h"

#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

#include "client/foundation/FileSystem.h"

namespace {

// The arrays hold their characters plus the NUL, so 64 bytes means 63 characters.
static_assert(sizeof(TIOTools::kPlainAlphabet) == 64 && sizeof(TIOTools::kSubstituteAlphabet) == 64,
              "both alphabets hold the same 63 characters");
static_assert([] {
  // A permutation of the plain alphabet in which no character stands for itself.
  for (int i = 0; i < 63; ++i) {
    // Each plain character must appear exactly once in the substitute alphabet, and never at its
    // own index.
    if (TIOTools::kPlainAlphabet[i] == TIOTools::kSubstituteAlphabet[i]) return false;
    int found = 0;
    for (int j = 0; j < 63; ++j) found += TIOTools::kPlainAlphabet[i] == TIOTools::kSubstituteAlphabet[j];
    if (found != 1) return false;
  }
  return true;
}(), "the substitution must be a permutation without fixed points");

// Major and minor get 4 bits each, release 8 and build 16, from the top bit down to the lowest.
static_assert(ZORV_VERSION_MAJOR >= 0 && ZORV_VERSION_MAJOR <= 15 && ZORV_VERSION_MINOR >= 0 &&
                  ZORV_VERSION_MINOR <= 15 && ZORV_VERSION_RELEASE >= 0 && ZORV_VERSION_RELEASE <= 255 &&
                  ZORV_VERSION_BUILD >= 0 && ZORV_VERSION_BUILD <= 65535,
              "the program version must fit its packed form (4.4.8.16 bits)");

template <class U>
void PutLE(unsigned char* out, U v) {
  // Bytes are written from least to most significant by shifting, so the result is the same
  // whatever the host's byte order.
  for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <class U>
U GetLE(const unsigned char* in) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(in[i]) << (8 * i);
  return v;
}

void Substitute(char* text, size_t length, const unsigned char* table) {
  // The loop stops at the first NUL even inside an AnsiString, so bytes after an embedded NUL are
  // left unchanged.
  for (size_t i = 0; i < length && text[i] != '\0'; ++i)
    text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
}

}  // namespace

TIOTools::TIOTools(Reporter reporter) : reporter_(std::move(reporter)), readBuffer_(kMaxStringLength) {
  // Every byte starts out mapped to itself. Only the 63 alphabet characters are then remapped, so
  // all other bytes pass through unchanged both ways. toPlain_ is built as the inverse of
  // toSubstitute_.
  for (int i = 0; i < 256; ++i) toSubstitute_[i] = toPlain_[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 63; ++i) {
    const auto p = static_cast<unsigned char>(kPlainAlphabet[i]);
    const auto s = static_cast<unsigned char>(kSubstituteAlphabet[i]);
    toSubstitute_[p] = s;
    toPlain_[s] = p;
  }
}

bool TIOTools::Fail(const char* messageKey, bool report) {
  if (report && reporter_) reporter_(messageKey);
  return false;
}

bool TIOTools::WriteBytes(const void* data, size_t length, FILE* file) {
  // An empty write succeeds even without a file.
  if (length == 0) return true;
  if (file && std::fwrite(data, 1, length, file) == length) return true;
  return Fail("ERR#TOOLSIO_WRITE", true);
}

bool TIOTools::ReadBytes(void* data, size_t length, FILE* file, bool report) {
  // A short read or a missing file gives false. The reporter hears of it only when report is set.
  if (file && std::fread(data, 1, length, file) == length) return true;
  return Fail("ERR#TOOLSIO_READ", report);
}

// ---------------------------------------------------------------- stdio

FILE* TIOTools::OpenFile(const WideString& path, const char* mode) {
  // "e": the descriptor is not inherited by programs we start.
  const std::string m = std::string(mode) + "e";
  return std::fopen(foundation::ToFsPath(path).c_str(), m.c_str());
}

size_t TIOTools::Read(void* buffer, size_t elementSize, FILE* file, size_t count) {
  return std::fread(buffer, elementSize, count, file);
}

size_t TIOTools::Write(const void* buffer, size_t length, FILE* file) { return std::fwrite(buffer, 1, length, file); }

int TIOTools::Seek(FILE* file, long offset, int origin) { return std::fseek(file, offset, origin); }

long TIOTools::Tell(FILE* file) { return std::ftell(file); }

int TIOTools::CloseFile(FILE* file) { return std::fclose(file); }

// ---------------------------------------------------------------- numbers

// Every number is its bit pattern, little-endian, in sizeof(T) bytes.
template <class T>
bool TIOTools::WriteNumber(T value, FILE* file) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  unsigned char b[sizeof(T)];
  // bit_cast keeps the exact bit pattern, so a float goes out as its 32 raw bits and a double as
  // its 64.
  PutLE(b, std::bit_cast<U>(value));
  return WriteBytes(b, sizeof b, file);
}

template <class T>
bool TIOTools::ReadNumber(T& value, FILE* file, bool report) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  unsigned char b[sizeof(T)];
  if (!ReadBytes(b, sizeof b, file, report)) return false;
  // On failure, value is left unchanged.
  value = std::bit_cast<T>(GetLE<U>(b));
  return true;
}

bool TIOTools::WriteInt(int32_t value, FILE* file) { return WriteNumber(value, file); }
bool TIOTools::ReadInt(int32_t& value, FILE* file, bool report) { return ReadNumber(value, file, report); }
bool TIOTools::WriteInt64(int64_t value, FILE* file) { return WriteNumber(value, file); }
bool TIOTools::ReadInt64(int64_t& value, FILE* file, bool report) { return ReadNumber(value, file, report); }
bool TIOTools::WriteFloat(float value, FILE* file) { return WriteNumber(value, file); }
bool TIOTools::ReadFloat(float& value, FILE* file, bool report) { return ReadNumber(value, file, report); }
bool TIOTools::WriteDouble(double value, FILE* file) { return WriteNumber(value, file); }
bool TIOTools::ReadDouble(double& value, FILE* file, bool report) { return ReadNumber(value, file, report); }

bool TIOTools::WriteDateTime(TDateTime value, FILE* file) { return WriteDouble(value, file); }

bool TIOTools::ReadDateTime(TDateTime& value, FILE* file, bool report) { return ReadDouble(value, file, report); }

bool TIOTools::WriteByte(uint8_t value, FILE* file) { return WriteBytes(&value, 1, file); }

bool TIOTools::ReadByte(uint8_t& value, FILE* file, bool report) { return ReadBytes(&value, 1, file, report); }

bool TIOTools::WriteBlock(const void* buffer, size_t length, FILE* file) { return WriteBytes(buffer, length, file); }

// ---------------------------------------------------------------- strings

bool TIOTools::WriteString(const AnsiString& value, FILE* file) {
  // A string longer than kMaxStringLength is refused, so that ReadString can always fit it into
  // readBuffer_.
  if (value.size() > static_cast<size_t>(kMaxStringLength)) return Fail("ERR#TOOLSIO_WRITE", true);
  return WriteInt(static_cast<int32_t>(value.size()), file) && WriteBytes(value.data(), value.size(), file);
}

bool TIOTools::ReadString(AnsiString& value, FILE* file, bool report) {
  int32_t length;
  if (!ReadInt(length, file, report)) return false;
  // The bound check keeps the read inside readBuffer_, which has kMaxStringLength bytes. Every
  // call shares that one buffer, so calls on a single TIOTools object must not overlap.
  if (length < 0 || length > kMaxStringLength) return Fail("ERR#TOOLSIO_READ", report);
  if (length > 0 && !ReadBytes(readBuffer_.data(), static_cast<size_t>(length), file, report)) return false;
  value.assign(readBuffer_.data(), static_cast<size_t>(length));
  return true;
}

bool TIOTools::WriteWideString(const WideString& value, FILE* file) {
  AnsiString bytes = vcl::WideToUtf8(value);
  // Substitution replaces byte for byte, so the length prefix is the same as it would be for the
  // plain UTF-8.
  Scramble(bytes);
  return WriteString(bytes, file);
}

bool TIOTools::ReadWideString(WideString& value, FILE* file, bool report) {
  AnsiString bytes;
  if (!ReadString(bytes, file, report)) return false;
  Unscramble(bytes);
  value = vcl::Utf8ToWide(bytes);
  return true;
}

bool TIOTools::WriteStringList(const std::vector<AnsiString>& list, FILE* file) {
  if (list.size() > static_cast<size_t>(INT32_MAX)) return Fail("ERR#TOOLSIO_WRITE", true);
  if (!WriteInt(static_cast<int32_t>(list.size()), file)) return false;
  for (const AnsiString& item : list)
    if (!WriteString(item, file)) return false;
  return true;
}

bool TIOTools::ReadStringList(std::vector<AnsiString>& list, FILE* file) {
  int32_t count;
  if (!ReadInt(count, file, true)) return false;
  // Items are appended to whatever the list already holds. A count of zero or less reads no items.
  for (int32_t i = 0; i < count; ++i) {
    AnsiString item;
    if (!ReadString(item, file, true)) return false;
    list.push_back(std::move(item));
  }
  return true;
}

// ---------------------------------------------------------------- substitution

void TIOTools::Scramble(AnsiString& text) { Substitute(text.data(), text.size(), toSubstitute_); }

void TIOTools::Unscramble(AnsiString& text) { Substitute(text.data(), text.size(), toPlain_); }

void TIOTools::Scramble(char* text) {
  // Substitution runs until the NUL, so the pointer must point to a NUL-terminated string.
  if (text) Substitute(text, SIZE_MAX, toSubstitute_);
}

void TIOTools::Unscramble(char* text) {
  if (text) Substitute(text, SIZE_MAX, toPlain_);
}

// ---------------------------------------------------------------- checksums

int32_t TIOTools::BufferChecksum(const void* data, int length) {
  uint32_t sum = kChecksumSeed;
  const auto* b = static_cast<const signed char*>(data);
  for (int i = 0; i < length; ++i) {
    // The byte is sign-extended before the shift; bits shifted past bit 31 are lost.
    const uint32_t extended = static_cast<uint32_t>(static_cast<int32_t>(b[i]));
    // Example: a byte of 0x80 at index 1 extends to 0xFFFFFF80, and the shift of 8 makes it
    // 0xFFFF8000 before it is XORed in. Position i modulo 4 picks the shift.
    sum ^= extended << (8 * (i % 4));
  }
  return static_cast<int32_t>(sum);
}

bool TIOTools::FileChecksum(const WideString& path, int32_t& checksum) {
  uint32_t sum = kChecksumSeed;
  // If the file cannot be opened, checksum still holds the seed.
  checksum = static_cast<int32_t>(sum);
  FILE* f = std::fopen(foundation::ToFsPath(path).c_str(), "rbe");
  if (!f) return false;
  auto buffer = std::make_unique<char[]>(1 << 20);
  std::setvbuf(f, buffer.get(), _IOFBF, 1 << 20);
  unsigned char word[4];
  size_t got;
  while ((got = std::fread(word, 1, 4, f)) > 0) {
    uint32_t v = 0;
    // Unlike BufferChecksum, bytes are unsigned and each 4-byte group is XORed as one
    // little-endian word. For a 6-byte file, the last group is b4 | b5 << 8 and its upper bytes
    // are zero.
    for (size_t i = 0; i < got; ++i) v |= static_cast<uint32_t>(word[i]) << (8 * i);
    sum ^= v;
    if (got < 4) break;
  }
  std::fclose(f);
  checksum = static_cast<int32_t>(sum);
  return true;
}

// ---------------------------------------------------------------- program version

uint32_t GetProgramVersion(const WideString& /*exePath*/) {
  // The value comes from the compile-time version macros; the path is not used.
  return PackProgramVersion(ZORV_VERSION_MAJOR, ZORV_VERSION_MINOR, ZORV_VERSION_RELEASE, ZORV_VERSION_BUILD);
}

AnsiString PackedVersionText(uint32_t packed) {
  return std::to_string(packed >> 28) + "." + std::to_string(packed >> 24 & 0xF) + "." +
         std::to_string(packed >> 16 & 0xFF) + "." + std::to_string(packed & 0xFFFF);
}

AnsiString ProgramVersionText(const WideString& exePath) { return PackedVersionText(GetProgramVersion(exePath)); }
