/*
 * Gives each test its own store folder, opens TBinaryTools stores in it and records their report
 * and log callbacks. It also writes and reads index (.ptr) files field by field with little-endian
 * primitives, so tests can check the store's files without using its writer. Blobs from MakeBlob
 * carry their own key and time followed by a tail computed from them, so BlobIsWhole can check any
 * blob that Search returns. Reports and log lines are appended under one mutex, and the readers
 * copy or swap them under the same lock.
 */
#pragma once
// A store folder per test, the reports and log lines of its stores, and index files built by hand
// from the on-disk layout (independently of the store's own writer).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/foundation/BinaryTools.h"
#include "client/foundation/IOTools.h"
#include "support/TempDir.h"

namespace mediatest {

// The writer version that Open passes to a store when the test gives none.
constexpr uint32_t kVersion = PackProgramVersion(3, 1, 2, 40);

// One index entry, with its fields in the order IndexBytes writes them and ReadIndexFile reads
// them back.
struct HandEntry {
  int64_t key1 = 0, key2 = 0;
  std::string name;
  int32_t offset = 0, length = 0, crc = 0, time = 0;
};

// Appends the low `bytes` bytes of v, least significant first, and drops the rest; v = 0x0102 with
// bytes = 4 gives 02 01 00 00.
inline void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The index layout: writer version, count, then key1, key2, name (length and bytes), offset,
// length, CRC and time of each entry, all little-endian.
inline std::string IndexBytes(uint32_t version, const std::vector<HandEntry>& entries, int32_t count = -1) {
  std::string out;
  PutLE(out, version, 4);
  // A negative count writes entries.size(); any other count is written as given, so a test can
  // make the header disagree with the entries that follow.
  PutLE(out, static_cast<uint32_t>(count < 0 ? static_cast<int32_t>(entries.size()) : count), 4);
  for (const HandEntry& e : entries) {
    PutLE(out, static_cast<uint64_t>(e.key1), 8);
    PutLE(out, static_cast<uint64_t>(e.key2), 8);
    // The name is stored as a 4-byte length followed by its raw bytes, with no terminator.
    PutLE(out, e.name.size(), 4);
    out += e.name;
    // The signed fields pass through uint32_t, so negative values are written in two's complement;
    // -1 becomes FF FF FF FF.
    PutLE(out, static_cast<uint32_t>(e.offset), 4);
    PutLE(out, static_cast<uint32_t>(e.length), 4);
    PutLE(out, static_cast<uint32_t>(e.crc), 4);
    PutLE(out, static_cast<uint32_t>(e.time), 4);
  }
  return out;
}

// A blob that names its own key and time and can be checked without the store.
inline std::string MakeBlob(int64_t key1, int32_t time, size_t size = 40) {
  // The "key1:time:" head lets BlobIsWhole recover both values. When size is shorter than this
  // head, the loop never runs and the blob is the head alone.
  std::string s = std::to_string(key1) + ":" + std::to_string(time) + ":";
  // The seed depends on key1 and time, so blobs that differ in either also differ in their tail;
  // each step keeps bits 16 to 23 of the running value as the next byte.
  uint32_t x = static_cast<uint32_t>(static_cast<uint64_t>(key1) * 2654435761u) ^ static_cast<uint32_t>(time);
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>(x >> 16);
  }
  return s;
}

// Parses key1 and time from the head, rebuilds the blob at the same length and compares the two.
// It returns false when there are fewer than two colons. Both outputs are set once the head
// parses, even when the comparison then fails. std::stoll and std::stoi throw when the head has no
// digits.
inline bool BlobIsWhole(const char* data, int32_t length, int64_t* key1 = nullptr, int32_t* time = nullptr) {
  const std::string s(data, static_cast<size_t>(length));
  // b is set to npos when the first colon is missing, so one test below covers both missing
  // colons.
  const size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
  if (b == std::string::npos) return false;
  const int64_t k = std::stoll(s.substr(0, a));
  const int32_t t = std::stoi(s.substr(a + 1, b - a - 1));
  if (key1) *key1 = k;
  if (time) *time = t;
  // Rebuilding from the parsed values makes any changed byte in the head or the tail fail the
  // comparison.
  return MakeBlob(k, t, s.size()) == s;
}

class StoreTest : public testsupport::TempDirTest {
 public:
  void SetUp() override {
    TempDirTest::SetUp();
    // The folder name has a non-ASCII letter, so every path the store gets goes through the UTF-8
    // to wide conversion.
    dir_ = tmp_.path() / "média";
    std::filesystem::create_directories(dir_);
  }

  // The trailing slash is part of the folder string the store receives.
  WideString Folder() const { return vcl::Utf8ToWide(dir_.string() + "/"); }
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }
  bool Has(const std::string& name) const { return std::filesystem::exists(File(name)); }

  // Both callbacks take mu_, the same lock the readers take, so the lists can be read while a
  // store is still open.
  std::unique_ptr<TBinaryTools> Open(const std::string& name = "voice", uint32_t version = kVersion) {
    return std::make_unique<TBinaryTools>(
        Folder(), name, version,
        [this](const AnsiString& key) {
          std::lock_guard<std::mutex> g(mu_);
          reports_.push_back(key);
        },
        [this](const AnsiString& line) {
          std::lock_guard<std::mutex> g(mu_);
          log_.push_back(line);
        });
  }

  std::vector<AnsiString> Reports() {
    std::lock_guard<std::mutex> g(mu_);
    return reports_;
  }
  // Empties the list, so the next check sees only reports that come after this call.
  std::vector<AnsiString> TakeReports() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<AnsiString> r;
    r.swap(reports_);
    return r;
  }
  bool Logged(const std::string& line) {
    std::lock_guard<std::mutex> g(mu_);
    for (const AnsiString& l : log_)
      if (l == line) return true;
    return false;
  }

  // An index file with its checksum saved where the store looks for it.
  void WriteIndex(const std::string& store, const std::string& bytes, const std::string& ini = "") {
    testsupport::WriteFileBytes(File(store + ".ptr"), bytes);
    int32_t crc = 0;
    // The checksum is computed by TIOTools over the bytes just written. It is saved as an ini
    // section named after the .ptr file, with CRLF line ends, in store.ini unless the test names
    // another ini file.
    TIOTools::FileChecksum(vcl::Utf8ToWide(File(store + ".ptr").string()), crc);
    testsupport::WriteFileBytes(File(ini.empty() ? store + ".ini" : ini),
                                "[" + store + ".ptr]\r\nCRC=" + std::to_string(crc) + "\r\n");
  }

  // Returns the integer after the exact "[section]\r\nCRC=" text, or 0 when that text is absent,
  // so a missing entry and a saved 0 look the same.
  int32_t SavedChecksumInFile(const std::string& iniName, const std::string& section) {
    const std::string text = testsupport::ReadFileBytes(File(iniName));
    const std::string head = "[" + section + "]\r\nCRC=";
    const size_t p = text.find(head);
    if (p == std::string::npos) return 0;
    return std::stoi(text.substr(p + head.size()));
  }

  // Reads an index file field by field with the data-file primitives.
  std::vector<HandEntry> ReadIndexFile(const std::string& store, int32_t* version = nullptr) {
    std::vector<HandEntry> out;
    TIOTools io;
    FILE* f = io.OpenFile(vcl::Utf8ToWide(File(store + ".ptr").string()), "rb");
    if (!f) return out;
    int32_t v = 0, count = 0;
    io.ReadInt(v, f);
    io.ReadInt(count, f);
    if (version) *version = v;
    for (int32_t i = 0; i < count; ++i) {
      HandEntry e;
      AnsiString name;
      if (!io.ReadInt64(e.key1, f) || !io.ReadInt64(e.key2, f) || !io.ReadString(name, f) ||
          !io.ReadInt(e.offset, f) || !io.ReadInt(e.length, f) || !io.ReadInt(e.crc, f) || !io.ReadInt(e.time, f))
        break;
      e.name = name;
      out.push_back(e);
    }
    io.CloseFile(f);
    return out;
  }

  std::filesystem::path dir_;
  std::mutex mu_;
  std::vector<AnsiString> reports_;
  std::vector<AnsiString> log_;
};

// Adds a self-checking blob under the lock the caller holds.
inline bool AddBlob(TBinaryTools& store, int64_t key1, int32_t time, size_t size = 40, int64_t key2 = 0,
                    const AnsiString& name = "") {
  const std::string blob = MakeBlob(key1, time, size);
  return store.Add(key1, key2, name, blob.data(), static_cast<int32_t>(blob.size()), time);
}

// Entries in the store's index (present or not).
inline int CountOf(TBinaryTools& store) {
  int64_t* keys = nullptr;
  const int n = store.GetKeys(keys);
  delete[] keys;
  return n;
}

inline std::string Found(TBinaryTools& store, int64_t key1) {
  char* data = nullptr;
  int32_t length = 0;
  if (!store.Search(key1, data, length)) return "<none>";
  std::string s(data, static_cast<size_t>(length));
  delete[] data;
  return s;
}

}  // namespace mediatest
