#pragma once
// TIOTools: field-by-field reading and writing of the program's binary data files over a stdio
// file (little-endian, no padding), scrambled strings and the two store checksums; and the
// packed program version that versioned data files carry first.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

class TIOTools {
 public:
  // Receives "ERR#TOOLSIO_READ" or "ERR#TOOLSIO_WRITE" for a failed primitive; empty = silent.
  using Reporter = std::function<void(const AnsiString& messageKey)>;

  explicit TIOTools(Reporter reporter = nullptr);
  // With the program's message tools (anything with Error(key)); a null pointer makes the object silent.
  template <class MsgTools>
  explicit TIOTools(MsgTools* msgTools)
      : TIOTools(msgTools ? Reporter([msgTools](const AnsiString& key) { msgTools->Error(key); }) : Reporter()) {}
  TIOTools(const TIOTools&) = delete;
  TIOTools& operator=(const TIOTools&) = delete;

  static constexpr int kMaxStringLength = 16000;

  // Plain stdio over the file system's form of the wide path; none of these report.
  FILE* OpenFile(const WideString& path, const char* mode);
  size_t Read(void* buffer, size_t elementSize, FILE* file, size_t count);
  size_t Write(const void* buffer, size_t length, FILE* file);
  int Seek(FILE* file, long offset, int origin);
  long Tell(FILE* file);
  int CloseFile(FILE* file);

  bool WriteInt(int32_t value, FILE* file);
  bool ReadInt(int32_t& value, FILE* file, bool report = true);
  bool WriteInt64(int64_t value, FILE* file);
  bool ReadInt64(int64_t& value, FILE* file, bool report = true);
  bool WriteFloat(float value, FILE* file);
  bool ReadFloat(float& value, FILE* file, bool report = true);
  bool WriteDouble(double value, FILE* file);
  bool ReadDouble(double& value, FILE* file, bool report = true);
  bool WriteDateTime(TDateTime value, FILE* file);
  bool ReadDateTime(TDateTime& value, FILE* file, bool report = true);
  bool WriteByte(uint8_t value, FILE* file);
  bool ReadByte(uint8_t& value, FILE* file, bool report = true);
  bool WriteBlock(const void* buffer, size_t length, FILE* file);

  // A string longer than kMaxStringLength is refused as a write error: no reader could read it back.
  bool WriteString(const AnsiString& value, FILE* file);
  // On failure the target is left as it was.
  bool ReadString(AnsiString& value, FILE* file, bool report = true);
  bool WriteWideString(const WideString& value, FILE* file);
  bool ReadWideString(WideString& value, FILE* file, bool report = true);
  bool WriteStringList(const std::vector<AnsiString>& list, FILE* file);
  // Appends to the list; the items read before a failure stay.
  bool ReadStringList(std::vector<AnsiString>& list, FILE* file);

  // The program's substitution of letters, digits and the space, up to the first zero byte.
  void Scramble(AnsiString& text);
  void Unscramble(AnsiString& text);
  void Scramble(char* text);
  void Unscramble(char* text);

  static int32_t BufferChecksum(const void* data, int length);
  static bool FileChecksum(const WideString& path, int32_t& checksum);

  static constexpr uint32_t kChecksumSeed = 0x5C80F9BEu;
  // Plain and substitute alphabets: a fixed permutation of these 63 characters with no fixed point.
  static constexpr char kPlainAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
  static constexpr char kSubstituteAlphabet[] = "YdRSfnKg9C6cvZEhIjkblp5o8GiNqe4PAUMy1LF2uWaDH TrsOB73wtXJzQVx0m";

 private:
  bool Fail(const char* messageKey, bool report);
  bool WriteBytes(const void* data, size_t length, FILE* file);
  bool ReadBytes(void* data, size_t length, FILE* file, bool report);
  template <class T>
  bool WriteNumber(T value, FILE* file);
  template <class T>
  bool ReadNumber(T& value, FILE* file, bool report);

  Reporter reporter_;
  std::vector<char> readBuffer_;
  unsigned char toSubstitute_[256];
  unsigned char toPlain_[256];
};

// ---- Packed program version: major << 28 | minor << 24 | release << 16 | build ----

constexpr uint32_t PackProgramVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
  return (major << 28) + (minor << 24) + (release << 16) + build;  // modulo 2^32
}
// The packed version of the running program: every program of this build carries the build's one
// version, whatever path names it.
uint32_t GetProgramVersion(const WideString& exePath);
AnsiString ProgramVersionText(const WideString& exePath);
// "major.minor.release.build" of a packed version.
AnsiString PackedVersionText(uint32_t packed);
// A versioned data file (which begins with the writer's packed version, stored as an int32) is
// readable unless a newer program wrote it; compared as unsigned numbers.
constexpr bool IsReadableFileVersion(int32_t fileVersion, uint32_t ownVersion) {
  return static_cast<uint32_t>(fileVersion) <= ownVersion;
}
// Append-only record files begin each record with this float.
constexpr float kRecordMarker = 1.0f;
