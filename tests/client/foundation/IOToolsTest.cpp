// TIOTools: on-disk field forms, strings and their limits, substitution, checksums, versions.
#include <gtest/gtest.h>

#include <functional>

#include "client/foundation/IOTools.h"
#include "support/TempDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Takes ints so bytes above 0x7F can be written as plain numbers; each value is truncated to one
// char.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// The file name holds 'é', so every open goes through a non-ASCII WideString path. reports gathers
// each key the tools pass to their report callback.
class IOTools : public testsupport::TempDirTest {
 protected:
  WideString Path() { return vcl::Utf8ToWide((tmp_.path() / "adat-é.dat").string()); }

  // Writes through the tools into a fresh file and gives back the file's bytes.
  std::string Written(const std::function<bool(TIOTools&, FILE*)>& write) {
    FILE* f = io.OpenFile(Path(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(write(io, f));
    io.CloseFile(f);
    return ReadFileBytes(tmp_.path() / "adat-é.dat");
  }
  // Writes the raw bytes first, then opens them through the tools for reading.
  FILE* OpenWith(const std::string& bytes) {
    WriteFileBytes(tmp_.path() / "adat-é.dat", bytes);
    return io.OpenFile(Path(), "rb");
  }

  std::vector<AnsiString> reports;
  TIOTools io{[this](const AnsiString& key) { reports.push_back(key); }};
};

// Counts are 4-byte little-endian prefixes with no terminator. A wide string's prefix counts UTF-8
// bytes (6 here, not 5 characters). Each byte found in kPlainAlphabet is swapped for the byte at
// the same index of kSubstituteAlphabet; the other bytes (C3 A9, '!') are stored as they are. A
// list is its item count followed by each string. 12:00 is 0.5 of a day, stored as the double 0.5.
TEST_F(IOTools, FieldFormsAreLittleEndianWithoutPadding) {
  const struct {
    const char* what;
    std::function<bool(TIOTools&, FILE*)> write;
    std::string bytes;
  } cases[] = {
      {"int32", [](TIOTools& t, FILE* f) { return t.WriteInt(0x12345678, f); }, Bytes({0x78, 0x56, 0x34, 0x12})},
      {"int32 negative", [](TIOTools& t, FILE* f) { return t.WriteInt(-2, f); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"int64", [](TIOTools& t, FILE* f) { return t.WriteInt64(0x0102030405060708LL, f); },
       Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
      {"int64 negative", [](TIOTools& t, FILE* f) { return t.WriteInt64(-1, f); }, std::string(8, '\xFF')},
      // IEEE 754: 1.0f = 0x3F800000, -2.5f = 0xC0200000.
      {"float", [](TIOTools& t, FILE* f) { return t.WriteFloat(1.0f, f); }, Bytes({0, 0, 0x80, 0x3F})},
      {"float negative", [](TIOTools& t, FILE* f) { return t.WriteFloat(-2.5f, f); }, Bytes({0, 0, 0x20, 0xC0})},
      // 1.0 = 0x3FF0000000000000, 0.5 = 0x3FE0000000000000.
      {"double", [](TIOTools& t, FILE* f) { return t.WriteDouble(1.0, f); }, Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"date-time", [](TIOTools& t, FILE* f) { return t.WriteDateTime(vcl::EncodeTime(12, 0, 0), f); },
       Bytes({0, 0, 0, 0, 0, 0, 0xE0, 0x3F})},
      {"byte", [](TIOTools& t, FILE* f) { return t.WriteByte(0xAB, f); }, Bytes({0xAB})},
      {"block", [](TIOTools& t, FILE* f) { return t.WriteBlock("xyz", 3, f); }, "xyz"},
      {"empty block", [](TIOTools& t, FILE* f) { return t.WriteBlock("xyz", 0, f); }, ""},
      {"empty string", [](TIOTools& t, FILE* f) { return t.WriteString("", f); }, Bytes({0, 0, 0, 0})},
      {"string", [](TIOTools& t, FILE* f) { return t.WriteString(std::string("a\0b", 3), f); },
       Bytes({3, 0, 0, 0, 'a', 0, 'b'})},
      // UTF-8 of "Aé 9!" is 41 C3 A9 20 39 21; 'A', ' ' and '9' go through the substitution table.
      {"wide string", [](TIOTools& t, FILE* f) { return t.WriteWideString(u"Aé 9!", f); },
       Bytes({6, 0, 0, 0, TIOTools::kSubstituteAlphabet[0], 0xC3, 0xA9, TIOTools::kSubstituteAlphabet[62],
              TIOTools::kSubstituteAlphabet[61], '!'})},
      {"string list", [](TIOTools& t, FILE* f) { return t.WriteStringList({"a", "bc"}, f); },
       Bytes({2, 0, 0, 0, 1, 0, 0, 0, 'a', 2, 0, 0, 0, 'b', 'c'})},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.bytes) << c.what;
  // Successful writes report nothing.
  EXPECT_TRUE(reports.empty());
}

TEST_F(IOTools, FieldsReadBackInOrder) {
  // "w+b" lets the same handle write every field and then, after the Seek, read them back.
  FILE* f = io.OpenFile(Path(), "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(io.WriteInt(-123456, f) && io.WriteInt64(-9876543210LL, f) && io.WriteFloat(3.25f, f) &&
              io.WriteDouble(-0.125, f) && io.WriteDateTime(40000.5, f) && io.WriteByte(200, f) &&
              io.WriteString("bájt", f) && io.WriteWideString(u"Árvíztűrő tükörfúrógép 2024", f) &&
              io.WriteStringList({"x", "", "yz"}, f));
  io.Seek(f, 0, SEEK_SET);
  int32_t i;
  int64_t l;
  float fl;
  double d;
  TDateTime dt;
  uint8_t b;
  AnsiString s;
  WideString w;
  // Prefilled with "kept": ReadStringList appends the items it reads rather than replacing the
  // list.
  std::vector<AnsiString> list = {"kept"};
  ASSERT_TRUE(io.ReadInt(i, f) && io.ReadInt64(l, f) && io.ReadFloat(fl, f) && io.ReadDouble(d, f) &&
              io.ReadDateTime(dt, f) && io.ReadByte(b, f) && io.ReadString(s, f) && io.ReadWideString(w, f) &&
              io.ReadStringList(list, f));
  EXPECT_EQ(i, -123456);
  EXPECT_EQ(l, -9876543210LL);
  EXPECT_EQ(fl, 3.25f);
  EXPECT_EQ(d, -0.125);
  EXPECT_EQ(dt, 40000.5);
  EXPECT_EQ(b, 200);
  EXPECT_EQ(s, "bájt");
  EXPECT_EQ(w, u"Árvíztűrő tükörfúrógép 2024");
  EXPECT_EQ(list, (std::vector<AnsiString>{"kept", "x", "", "yz"}));
  // At the end every read fails; without the report flag it stays silent.
  EXPECT_FALSE(io.ReadInt(i, f, false));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(io.ReadInt(i, f));
  EXPECT_EQ(reports, (std::vector<AnsiString>{"ERR#TOOLSIO_READ"}));
  io.CloseFile(f);
}

TEST_F(IOTools, HungarianWideStringKeepsItsMultiByteSequences) {
  const WideString text = u"Őszi éjjel izzik a gyöngyvirág, 100%";
  const std::string utf8 = vcl::WideToUtf8(text);
  const std::string stored = Written([&](TIOTools& t, FILE* f) { return t.WriteWideString(text, f); });
  // Four bytes of prefix plus the UTF-8 bytes: the prefix counts bytes, so the multi-byte
  // Hungarian letters count more than once.
  ASSERT_EQ(stored.size(), 4 + utf8.size());
  const std::string plain = TIOTools::kPlainAlphabet;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const size_t at = plain.find(c);
    const char expected = (c != '\0' && at != std::string::npos) ? TIOTools::kSubstituteAlphabet[at] : c;
    EXPECT_EQ(stored[4 + i], expected) << i;
  }
  FILE* f = io.OpenFile(Path(), "rb");
  WideString back;
  ASSERT_TRUE(io.ReadWideString(back, f));
  io.CloseFile(f);
  EXPECT_EQ(back, text);
}

TEST_F(IOTools, StringLengthLimits) {
  // 16000 is the longest length accepted; its prefix is 80 3E 00 00.
  const std::string longest(16000, 'q');
  std::string stored = Written([&](TIOTools& t, FILE* f) { return t.WriteString(longest, f); });
  EXPECT_EQ(stored.substr(0, 4), Bytes({0x80, 0x3E, 0, 0}));  // 16000 = 0x3E80
  FILE* f = OpenWith(stored);
  AnsiString back;
  ASSERT_TRUE(io.ReadString(back, f));
  io.CloseFile(f);
  EXPECT_EQ(back, longest);

  // One byte more is refused on writing, and nothing is written.
  f = io.OpenFile(Path(), "wb");
  EXPECT_FALSE(io.WriteString(longest + "q", f));
  // 16001 characters of 'q' are also 16001 bytes, so the wide limit shows on the same count. Both
  // refusals happen before any byte goes out, and each reports "ERR#TOOLSIO_WRITE".
  EXPECT_FALSE(io.WriteWideString(WideString(16001, u'q'), f));
  io.CloseFile(f);
  EXPECT_EQ(ReadFileBytes(tmp_.path() / "adat-é.dat"), "");
  EXPECT_EQ(reports, (std::vector<AnsiString>{"ERR#TOOLSIO_WRITE", "ERR#TOOLSIO_WRITE"}));

  // A stored length out of range, or bytes that never arrive, fail the read and leave the target.
  reports.clear();
  // Bad inputs: a length of 16001 backed by enough bytes, a prefix of all ones, a length of 5 with
  // only 3 bytes, and a prefix cut to 2 bytes. Only ReadString reports, so four inputs give four
  // reports.
  for (const std::string& bad : {Bytes({0x81, 0x3E, 0, 0}) + std::string(16001, 'q'), Bytes({0xFF, 0xFF, 0xFF, 0xFF}),
                                 Bytes({5, 0, 0, 0}) + "abc", Bytes({1, 0})}) {
    f = OpenWith(bad);
    AnsiString target = "untouched";
    EXPECT_FALSE(io.ReadString(target, f));
    EXPECT_EQ(target, "untouched");
    WideString wide = u"untouched";
    io.Seek(f, 0, SEEK_SET);
    EXPECT_FALSE(io.ReadWideString(wide, f, false));
    EXPECT_EQ(wide, u"untouched");
    io.CloseFile(f);
  }
  EXPECT_EQ(reports, std::vector<AnsiString>(4, "ERR#TOOLSIO_READ"));
}

TEST_F(IOTools, StringListStopsAtTheFirstBadItem) {
  // Count 3, then "a" and "b", then a length of 0x3E90 = 16016, which is over the limit. The read
  // fails but keeps the two items it already added.
  FILE* f = OpenWith(Bytes({3, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b', 0x90, 0x3E, 0, 0}));
  std::vector<AnsiString> list;
  EXPECT_FALSE(io.ReadStringList(list, f));
  io.CloseFile(f);
  EXPECT_EQ(list, (std::vector<AnsiString>{"a", "b"}));

  // A negative count reads as success with no items, so the list keeps its two entries.
  f = OpenWith(Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(io.ReadStringList(list, f));
  io.CloseFile(f);
  EXPECT_EQ(list.size(), 2u);
}

TEST(IOToolsSubstitution, BufferFormStopsAtTheFirstZero) {
  TIOTools io;
  // The char-buffer form stops at the first zero, so 'C' after it is untouched and Unscramble
  // gives back "Ab". The AnsiString form maps the whole plain alphabet to the substitute one and
  // back.
  char text[] = "Ab\0Cd";
  io.Scramble(text);
  EXPECT_EQ(text[0], TIOTools::kSubstituteAlphabet[0]);
  EXPECT_EQ(text[1], TIOTools::kSubstituteAlphabet[27]);
  EXPECT_EQ(text[3], 'C');
  io.Unscramble(text);
  EXPECT_STREQ(text, "Ab");

  AnsiString all = TIOTools::kPlainAlphabet;
  io.Scramble(all);
  EXPECT_EQ(all, TIOTools::kSubstituteAlphabet);
  io.Unscramble(all);
  EXPECT_EQ(all, TIOTools::kPlainAlphabet);
}

// Byte i is sign-extended, shifted left by 8*(i%4) and XORed into the seed. 0x80 at index 0 gives
// 0xFFFFFF80, at index 1 0xFFFF8000, and at index 3 only bit 31. The fifth byte of 1..5 wraps back
// to shift 0. A negative length leaves the seed.
TEST(IOToolsChecksum, BufferChecksumXorsSignExtendedShiftedBytes) {
  const uint32_t seed = TIOTools::kChecksumSeed;
  auto sum = [](const std::string& b) { return static_cast<uint32_t>(TIOTools::BufferChecksum(b.data(), int(b.size()))); };
  EXPECT_EQ(sum(""), seed);
  EXPECT_EQ(static_cast<uint32_t>(TIOTools::BufferChecksum("x", -1)), seed);
  EXPECT_EQ(sum(Bytes({0x80})), seed ^ 0xFFFFFF80u);  // bits 7..31 flip
  EXPECT_EQ(sum(Bytes({0, 0x80})), seed ^ 0xFFFF8000u);
  EXPECT_EQ(sum(Bytes({0, 0, 0, 0x80})), seed ^ 0x80000000u);  // only bit 31
  EXPECT_EQ(sum(Bytes({1, 2, 3, 4, 5})), seed ^ 0x04030201u ^ 0x05u);
}

TEST_F(IOTools, FileChecksumXorsLittleEndianWords) {
  int32_t out = 0;
  const uint32_t seed = TIOTools::kChecksumSeed;
  WriteFileBytes(tmp_.path() / "five", Bytes({1, 2, 3, 4, 0xF5}));
  EXPECT_TRUE(TIOTools::FileChecksum(vcl::Utf8ToWide((tmp_.path() / "five").string()), out));
  // The file form XORs whole little-endian words, but the tail bytes are zero-extended: 0xF5
  // counts as 0xF5, not 0xFFFFFFF5.
  EXPECT_EQ(static_cast<uint32_t>(out), seed ^ 0x04030201u ^ 0xF5u);  // the tail is not sign-extended

  WriteFileBytes(tmp_.path() / "empty", "");
  out = 0;
  EXPECT_TRUE(TIOTools::FileChecksum(vcl::Utf8ToWide((tmp_.path() / "empty").string()), out));
  EXPECT_EQ(static_cast<uint32_t>(out), seed);

  out = 0;
  // A missing file returns false yet still sets out to the seed.
  EXPECT_FALSE(TIOTools::FileChecksum(vcl::Utf8ToWide((tmp_.path() / "missing").string()), out));
  EXPECT_EQ(static_cast<uint32_t>(out), seed);
}

TEST(IOToolsVersion, PackedFormAndText) {
  EXPECT_EQ(PackProgramVersion(2, 1, 4, 11), 0x2104000Bu);
  EXPECT_EQ(PackedVersionText(0x2104000Bu), "2.1.4.11");
  EXPECT_EQ(PackedVersionText(PackProgramVersion(15, 15, 255, 65535)), "15.15.255.65535");
  // The build's one version, from the top-level project.
  EXPECT_EQ(ProgramVersionText(u"/any/zorv"), ZORV_TEST_PROJECT_VERSION);
}

TEST_F(IOTools, FileOfANewerVersionIsRefused) {
  // Equal and older versions, 0 among them, are readable; any newer one, including a higher minor,
  // is refused. The comparison is unsigned, so 0x80000000 is newer although it reads as a negative
  // int32.
  const uint32_t own = GetProgramVersion(u"");
  const struct {
    uint32_t written;
    bool readable;
  } cases[] = {
      {own, true},
      {own - 1, true},
      {0, true},
      {own + 1, false},
      {PackProgramVersion(own >> 28, (own >> 24 & 0xF) + 1, 0, 0), false},
      {0x80000000u, false},  // negative as an int32, yet newer as unsigned
  };
  for (const auto& c : cases) {
    // The version goes through a file and back as an int32, as a stored header would.
    const std::string bytes = Written([&](TIOTools& t, FILE* f) {
      return t.WriteInt(static_cast<int32_t>(c.written), f) && t.WriteString("payload", f);
    });
    FILE* f = OpenWith(bytes);
    int32_t version = 0;
    ASSERT_TRUE(io.ReadInt(version, f));
    io.CloseFile(f);
    EXPECT_EQ(IsReadableFileVersion(version, own), c.readable) << std::hex << c.written;
  }
}

// Stands in for message tools: TIOTools can also take a pointer to an object with Error(key), and
// reports through it.
struct FakeMsgTools {
  std::vector<AnsiString> errors;
  void Error(const AnsiString& key) { errors.push_back(key); }
};

TEST_F(IOTools, ReportsThroughMessageToolsOrStaysSilent) {
  FakeMsgTools msg;
  TIOTools withMsg(&msg);
  // A null message-tools pointer leaves that instance silent; its failed read adds no key.
  TIOTools silent(static_cast<FakeMsgTools*>(nullptr));
  FILE* f = OpenWith("");
  int32_t v;
  EXPECT_FALSE(withMsg.ReadInt(v, f));
  EXPECT_FALSE(silent.ReadInt(v, f));
  io.CloseFile(f);
  EXPECT_EQ(msg.errors, (std::vector<AnsiString>{"ERR#TOOLSIO_READ"}));
}

}  // namespace
