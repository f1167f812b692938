// TTools: folders, files, path parts, temporary files, dates, MP3 tags, gzip, lists, codes, XML.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <stdexcept>

#include "client/foundation/FileSystem.h"
#include "client/foundation/Tools.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// W converts a filesystem path to WideString through UTF-8; root() is the per-test temporary
// directory.
class ToolsFiles : public testsupport::TempDirTest {
 protected:
  WideString W(const fs::path& p) { return vcl::Utf8ToWide(p.string()); }
  fs::path root() { return tmp_.path(); }
};

// ForceDirectories accepts a trailing slash, an existing folder, "/" and the empty string. It
// fails when a regular file sits in the path. DeleteDirectory removes a symlink as a link, both
// inside the tree and when the link is the argument itself.
TEST_F(ToolsFiles, ForceAndDeleteDirectories) {
  // A non-ASCII folder name exercises the UTF-8 round trip of the path.
  const fs::path base = root() / "Ünnep";
  EXPECT_TRUE(TTools::ForceDirectories(W(base / "a" / "b") + u"/"));
  EXPECT_TRUE(fs::is_directory(base / "a" / "b"));
  EXPECT_TRUE(TTools::ForceDirectories(W(base / "a")));  // already there
  EXPECT_TRUE(TTools::ForceDirectories(u"/"));
  EXPECT_TRUE(TTools::ForceDirectories(u""));

  WriteFileBytes(base / "file", "x");
  // "file" is a regular file, so no folder can be made beneath it.
  EXPECT_FALSE(TTools::ForceDirectories(W(base / "file" / "sub")));

  WriteFileBytes(base / "a" / "b" / "deep.txt", "1");
  WriteFileBytes(base / "a" / "top.txt", "2");
  fs::create_directory(root() / "outside");
  WriteFileBytes(root() / "outside" / "keep.txt", "3");
  fs::create_directory_symlink(root() / "outside", base / "a" / "link");
  TTools::DeleteDirectory(W(base / "a") + u"/");
  EXPECT_FALSE(fs::exists(base / "a"));
  EXPECT_TRUE(fs::exists(root() / "outside" / "keep.txt"));  // a link is removed, not followed
  fs::create_directory_symlink(root() / "outside", root() / "toplink");
  TTools::DeleteDirectory(W(root() / "toplink") + u"/");
  // symlink_status is needed here, because exists() would follow the link to "outside", which
  // still exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "toplink")));
  EXPECT_TRUE(fs::exists(root() / "outside" / "keep.txt"));
}

// FileExists and GetFileSize accept "*" and "?" patterns and report the size of the match. A
// folder exists with size 0, and a pattern with no match gives false and 0.
TEST_F(ToolsFiles, ExistenceSizeAndPatterns) {
  WriteFileBytes(root() / "lesson1.les", "12345");
  fs::create_directory(root() / "dir");
  struct Case {
    WideString path;
    bool exists;
    uint32_t size;
  } cases[] = {
      {W(root() / "lesson1.les"), true, 5},
      {W(root() / "*.les"), true, 5},
      {W(root() / "lesson?.les"), true, 5},
      {W(root() / "*.dat"), false, 0},
      {W(root() / "dir"), true, 0},
      {W(root() / "missing"), false, 0},
      {W(root() / "lesson1.*"), true, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TTools::FileExists(c.path), c.exists) << vcl::WideToUtf8(c.path);
    EXPECT_EQ(TTools::GetFileSize(c.path), c.size) << vcl::WideToUtf8(c.path);
  }
  EXPECT_TRUE(TTools::DirectoryExists(W(root() / "dir")));
  EXPECT_FALSE(TTools::DirectoryExists(W(root() / "lesson1.les")));
  EXPECT_FALSE(TTools::DirectoryExists(u""));
}

TEST_F(ToolsFiles, MoveFiles) {
  WriteFileBytes(root() / "src", "new");
  WriteFileBytes(root() / "dst", "old and longer");
  // The destination is overwritten, even though it was longer than the source.
  EXPECT_TRUE(TTools::MoveFile(W(root() / "src"), W(root() / "dst")));
  EXPECT_FALSE(fs::exists(root() / "src"));
  EXPECT_EQ(ReadFileBytes(root() / "dst"), "new");
  // The source is gone now, so a second move fails.
  EXPECT_FALSE(TTools::MoveFile(W(root() / "src"), W(root() / "dst")));

  fs::create_directories(root() / "from");
  fs::create_directories(root() / "to");
  WriteFileBytes(root() / "from" / "user.ini", "legacy");
  // The target has no "user.ini", so the file is moved over.
  TTools::MoveFileIfMissing(W(root() / "from") + u"/", W(root() / "to") + u"/", "user.ini");
  EXPECT_EQ(ReadFileBytes(root() / "to" / "user.ini"), "legacy");

  WriteFileBytes(root() / "from" / "user.ini", "second");
  // The target now has the file, so the source copy is deleted and the target keeps its old
  // content.
  TTools::MoveFileIfMissing(W(root() / "from") + u"/", W(root() / "to") + u"/", "user.ini");
  EXPECT_FALSE(fs::exists(root() / "from" / "user.ini"));  // deleted at the source
  EXPECT_EQ(ReadFileBytes(root() / "to" / "user.ini"), "legacy");
}

// A dot in a folder name is not an extension. The extension is the last dot onward, so
// "file.tar.gz" gives ".gz" and "name." gives ".". A path ending in "/" has an empty name.
TEST(ToolsPaths, Parts) {
  const struct {
    WideString path, dir, name, ext;
  } cases[] = {
      {u"/dir.x/file", u"/dir.x/", u"file", u""},
      {u"file.tar.gz", u"", u"file.tar.gz", u".gz"},
      {u"/a/b/c.txt", u"/a/b/", u"c.txt", u".txt"},
      {u"/a/b/", u"/a/b/", u"", u""},
      {u"name.", u"", u"name.", u"."},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TTools::ExtractFilePath(c.path), c.dir);
    EXPECT_EQ(TTools::ExtractFileName(c.path), c.name);
    EXPECT_EQ(TTools::ExtractFileExt(c.path), c.ext);
  }
  EXPECT_EQ(TTools::ChangeFileExt(u"/dir.x/file", u".txt"), u"/dir.x/file.txt");
  EXPECT_EQ(TTools::ChangeFileExt(u"/a/song.mp3", u".wav"), u"/a/song.wav");
  EXPECT_EQ(TTools::ChangeFileExt(u"/a/20090307_120000_bob.zoa", u""), u"/a/20090307_120000_bob");
  // The result is 1-based: in "/a.b/c" the last '/' is at index 4, so 5 is returned; no delimiter
  // at all gives 0.
  EXPECT_EQ(TTools::LastDelimiter(u"/.", u"/a.b/c"), 5);
  EXPECT_EQ(TTools::LastDelimiter(u"#", u"abc"), 0);
}

// The test expects temporary files in root()/tmp/zorv-<euid>. Each is created empty as "ZOR" plus
// four upper-case hex digits plus the extension, with no ".tmp" sibling left. The folder has mode
// 0700.
TEST_F(ToolsFiles, TempFilesLiveInThePrivateFolder) {
  const fs::path folder = root() / "tmp" / ("zorv-" + std::to_string(geteuid()));
  WideString path;
  ASSERT_TRUE(TTools::MakeTempFile(path, "mp3"));
  const fs::path made = vcl::WideToUtf8(path);
  EXPECT_EQ(made.parent_path(), folder);
  const std::string name = made.filename().string();
  // 3 for "ZOR", 4 hex digits and 4 for ".mp3" give 11 characters.
  ASSERT_EQ(name.size(), 11u);
  EXPECT_EQ(name.substr(0, 3), "ZOR");
  EXPECT_EQ(name.substr(3, 4).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(name.substr(7), ".mp3");
  EXPECT_TRUE(fs::is_regular_file(made));
  EXPECT_EQ(fs::file_size(made), 0u);
  EXPECT_FALSE(fs::exists(fs::path(made).replace_extension(".tmp")));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  WideString plain, other;
  ASSERT_TRUE(TTools::MakeTempFile(plain, ""));
  ASSERT_TRUE(TTools::MakeTempFile(other, ""));
  EXPECT_NE(plain, other);
  // An empty extension falls back to ".tmp", and two calls in a row yield different names.
  EXPECT_EQ(TTools::ExtractFileExt(plain), u".tmp");

  WideString refused;
  // An extension that carries path parts is refused rather than used to leave the folder.
  EXPECT_FALSE(TTools::MakeTempFile(refused, "x/../../escape"));

  WriteFileBytes(folder / "mine.txt", "stays");
  fs::create_directory(folder / "ZORDIR");
  // DeleteTempFiles removes the two files made above but keeps an unrelated file and a directory,
  // even one whose name starts with "ZOR".
  TTools::DeleteTempFiles();
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(vcl::WideToUtf8(plain)));
  EXPECT_TRUE(fs::exists(folder / "mine.txt"));
  EXPECT_TRUE(fs::exists(folder / "ZORDIR"));
}

// PrivateTempFolder returns empty when the folder lets others in (0755), and also when it is a
// symlink, even one to a 0700 folder; MakeTempFile then fails.
TEST_F(ToolsFiles, PrivateFolderThatOthersCouldEnterIsRefused) {
  const fs::path folder = root() / "tmp" / ("zorv-" + std::to_string(geteuid()));
  fs::create_directory(folder);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(foundation::PrivateTempFolder(), u"");
  WideString path;
  EXPECT_FALSE(TTools::MakeTempFile(path, "mp3"));

  fs::remove(folder);
  fs::create_directory(root() / "elsewhere");
  chmod((root() / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(root() / "elsewhere", folder);
  EXPECT_EQ(foundation::PrivateTempFolder(), u"");
}

// ParseDateTime takes unpadded fields and ignores trailing text. It throws invalid_argument on
// impossible dates, a missing time, hour 24, month 13, minute 60, empty text and an overflowing
// year. FormatDateTime writes unpadded fields and drops milliseconds: 7.999 s prints as 7, not 8.
TEST(ToolsDates, ParseAndFormat) {
  TDateTime t = 0;
  TTools::ParseDateTime("2009-3-7 5:06:59", t);
  EXPECT_DOUBLE_EQ(t, vcl::EncodeDate(2009, 3, 7) + vcl::EncodeTime(5, 6, 59));
  AnsiString text;
  TTools::FormatDateTime(t, text);
  EXPECT_EQ(text, "2009-3-7 5:6:59");
  TTools::FormatDateTime(vcl::EncodeDate(2008, 1, 5) + vcl::EncodeTime(9, 3, 7, 999), text);
  EXPECT_EQ(text, "2008-1-5 9:3:7");
  TTools::ParseDateTime("2024-12-31 23:59:59 trailing", t);
  EXPECT_DOUBLE_EQ(t, vcl::EncodeDate(2024, 12, 31) + vcl::EncodeTime(23, 59, 59));

  for (const char* bad : {"2009-2-30 1:1:1", "2009-3-7", "yesterday", "2009-3-7 24:0:0", "2009-13-1 0:0:0",
                          "2009-3-7 5:60:0", "", "99999999999-1-1 0:0:0"}) {
    EXPECT_THROW(TTools::ParseDateTime(bad, t), std::invalid_argument) << bad;
  }

  TTools tools;
  EXPECT_DOUBLE_EQ(tools.DatePart(39879.75), 39879.0);
  // DatePart truncates toward zero, so -1.5 gives -1.0, not -2.0.
  EXPECT_DOUBLE_EQ(tools.DatePart(-1.5), -1.0);

  AnsiString date = "20080115";
  // FormatFileDate rewrites its argument in place and also returns the result.
  EXPECT_EQ(TTools::FormatFileDate(date), "2008.01.15.");
  EXPECT_EQ(date, "2008.01.15.");
  AnsiString time = "093007";
  EXPECT_EQ(TTools::FormatFileTime(time), "09:30:07");
}

// Builds a 10-byte ID3v2.3 header ("ID3", version 3, revision 0, flags 0) followed by the four
// size bytes as given.
std::string Id3v2(unsigned char s6, unsigned char s7, unsigned char s8, unsigned char s9) {
  return std::string("ID3\x03\x00\x00", 6) + std::string{char(s6), char(s7), char(s8), char(s9)};
}

// Size bytes carry 7 bits each. (0,0,2,1) gives 2 x 128 + 1 = 257, plus the 10-byte header makes
// 267. A byte with its top bit set, a header cut to 9 bytes and a missing "ID3" all give 0.
// (1,0,0,0) gives 2^21 + 10 even though only 10 bytes are present.
TEST(ToolsMp3, TagSizes) {
  const struct {
    std::string data;
    int size;
  } cases[] = {
      {Id3v2(0, 0, 2, 1) + std::string(300, 'x'), 267},
      {Id3v2(0, 0, 0x80, 1) + std::string(300, 'x'), 0},
      {Id3v2(0, 0, 2, 1).substr(0, 9), 0},
      {std::string("XYZ") + std::string(20, '\0'), 0},
      {Id3v2(1, 0, 0, 0), (1 << 21) + 10},
  };
  for (const auto& c : cases) EXPECT_EQ(TTools::ID3v2Size(c.data.data(), int(c.data.size())), c.size);

  const std::string audio = "AUDIO-FRAMES";
  const std::string v1 = "TAG" + std::string(125, 't');
  // The header claims 4 bytes ("abcd"), so the front tag spans 14 bytes. The 128 bytes starting
  // "TAG" at the end form the ID3v1 tag that is stripped from the length.
  const std::string both = Id3v2(0, 0, 0, 4) + "abcd" + audio + v1;
  EXPECT_TRUE(TTools::HasID3v1Tag(both.data(), int(both.size())));
  EXPECT_FALSE(TTools::HasID3v1Tag(audio.data(), int(audio.size())));
  int len = -1;
  const char* p = TTools::StripMp3Tags(both.data(), int(both.size()), len);
  EXPECT_EQ(p, both.data() + 14);
  EXPECT_EQ(std::string(p, size_t(len)), audio);

  // A tag that claims more than the data hold leaves nothing, and nothing past the end.
  const std::string liar = Id3v2(0, 0, 0x7f, 0x7f) + "short";
  p = TTools::StripMp3Tags(liar.data(), int(liar.size()), len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(p, liar.data() + liar.size());
}

// Copies bytes into a new[] block with a NUL after them. Gunzip takes the pointer and length by
// reference; afterwards the test frees whatever the pointer holds with delete[].
char* NewBuffer(const std::string& bytes) {
  char* b = new char[bytes.size() + 1];
  std::memcpy(b, bytes.data(), bytes.size());
  b[bytes.size()] = '\0';
  return b;
}

// Produces a gzip stream (16 + MAX_WBITS selects the gzip wrapper) of n zero bytes, fed in 1 MiB
// slices with Z_FINISH on the last one. The inner loop drains output while the 64 KiB chunk keeps
// coming back full. For n = 0 the first pass already finishes, giving an empty member.
std::string GzipZeros(size_t n) {
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string in(1 << 20, '\0'), out;
  char chunk[1 << 16];
  size_t left = n;
  int flush = Z_NO_FLUSH;
  do {
    const size_t take = std::min(left, in.size());
    left -= take;
    flush = left ? Z_NO_FLUSH : Z_FINISH;
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = uInt(take);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(chunk);
      zs.avail_out = sizeof chunk;
      deflate(&zs, flush);
      out.append(chunk, sizeof chunk - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return out;
}

TEST(ToolsGunzip, UnpacksTheFirstMemberWithinTheCap) {
  // Header, one stored deflate block holding "hello", CRC-32 and size (RFC 1951/1952).
  const std::string hello = std::string(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
      "\x01\x05\x00\xfa\xff"
      "hello"
      "\x86\xa6\x10\x36\x05\x00\x00\x00",
      28);
  const struct {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {hello, true, "hello"},
      {hello + hello, true, "hello"},        // only the first member
      {hello.substr(0, 20), false, ""},      // cut short
      {"plain text, not gzip", false, ""},
      {"", false, ""},
  };
  // Success or failure, the buffer must stay non-null and NUL-terminated at its reported length;
  // failures report length 0 with empty content.
  for (const auto& c : cases) {
    char* buffer = NewBuffer(c.in);
    int length = int(c.in.size());
    EXPECT_EQ(TTools::Gunzip(buffer, length), c.ok);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, size_t(length)), c.out);
    EXPECT_EQ(buffer[length], '\0');
    delete[] buffer;
  }

  // The size in the last trailer guides the first allocation only: behind a longer or shorter
  // first member it is another member's, and the first member comes out whole all the same.
  const std::string zeros = GzipZeros(200000);
  const struct {
    std::string in;
    size_t size;
  } members[] = {{zeros + hello, 200000}, {hello + zeros, 5}, {zeros + zeros, 200000}};
  for (const auto& m : members) {
    char* buffer = NewBuffer(m.in);
    int length = int(m.in.size());
    EXPECT_TRUE(TTools::Gunzip(buffer, length));
    EXPECT_EQ(size_t(length), m.size);
    EXPECT_EQ(std::string(buffer, size_t(length)), m.size == 5 ? "hello" : std::string(m.size, '\0'));
    EXPECT_EQ(buffer[length], '\0');
    delete[] buffer;
  }

  // Output beyond the cap is refused instead of filling memory; up to it is fine.
  const int64_t cap = 3 << 20;
  for (int64_t size : {cap, cap + 1}) {
    const std::string packed = GzipZeros(size_t(size));
    char* buffer = NewBuffer(packed);
    int length = int(packed.size());
    EXPECT_EQ(TTools::Gunzip(buffer, length, cap), size <= cap);
    EXPECT_EQ(length, size <= cap ? size : 0);
    delete[] buffer;
  }
}

int CompareInts(int* a, int* b) { return *a - *b; }

TEST(ToolsLists, SortAndBinarySearch) {
  int values[] = {5, 1, 4, 2, 3};
  std::vector<int*> list;
  for (int& v : values) list.push_back(&v);
  // Sorts ascending by the comparator's sign. FindInSortedList binary-searches with a key
  // comparator and returns the item pointer, or nullptr when the key is absent or the list is
  // empty.
  TTools::SortList(list, CompareInts);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(*list[i], int(i) + 1);
  auto byKey = [](int* item, int key) { return *item - key; };
  EXPECT_EQ(TTools::FindInSortedList(list, 4, byKey), &values[2]);
  EXPECT_EQ(TTools::FindInSortedList(list, 9, byKey), nullptr);
  EXPECT_EQ(TTools::FindInSortedList(std::vector<int*>{}, 1, byKey), nullptr);
}

TEST(ToolsCodes, SmileysAndWebLanguages) {
  // The expected text shows the markers holding 5, 31 and 0 removed, while 32 and the zero-padded
  // 05 stay.
  WideString text = u"a:::5:::b:::31:::c:::32:::d:::05:::e:::0:::";
  TTools::StripSmileyMarkers(text);
  EXPECT_EQ(text, u"abc:::32:::d:::05:::e");

  const std::pair<const char*, const char*> codes[] = {
      {"HUN", "hu"}, {"jpn", "jp"}, {"eng", "en"}, {"Ger", "de"}, {"cze", "cs"}, {"sve", "sv"},
      {"chi", "zh"}, {"gre", "el"}, {"", "en"},    {"xx", "en"},  {"vie", "vi"}, {"rom", "ro"},
  };
  // Codes match regardless of case; empty and unknown codes fall back to "en".
  for (const auto& [code, web] : codes) EXPECT_EQ(TTools::LangToWebCode(code), web) << code;
}

TEST_F(ToolsFiles, ReadsTheScrambledWordList) {
  const std::string plain = "go go: verb 1\r\nwent go: past 2\r\n";
  std::string stored = plain;
  // The stored form XORs each byte with kWordListKey, cycling every 8 bytes, so reading it back
  // must yield the plain text.
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = char(stored[i] ^ TTools::kWordListKey[i % 8]);
  WriteFileBytes(root() / "zorv.eng", stored);

  char* buffer = nullptr;
  int length = -1;
  ASSERT_TRUE(TTools::ReadScrambledFile(W(root() / "zorv.eng"), buffer, length));
  EXPECT_EQ(std::string(buffer, size_t(length)), plain);
  delete[] buffer;
  EXPECT_FALSE(TTools::ReadScrambledFile(W(root() / "none.eng"), buffer, length));
}

// XmlGetValue matches path segments regardless of case, and "(n)" picks the n-th match with 0 or
// no index meaning the first. A malformed parenthesis, a missing node or a too-high index returns
// false. A node with child elements returns true with empty text. CDATA comes back raw, and UTF-8
// is converted.
TEST(ToolsXml, PathWalk) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<test><question><text>one</text></question>"
      "<question><TEXT>two</TEXT><b>x</b></question>"
      "<mixed>a<i>b</i></mixed><empty/><cdata><![CDATA[<raw>]]></cdata>"
      "<hu>\xc3\x81rv\xc3\xadz</hu></test>"));
  const struct {
    std::string path;
    bool ok;
    WideString text;
  } cases[] = {
      {"test/question(2)/text", true, u"two"},
      {"TEST/Question(2)/Text", true, u"two"},
      {"test/question/text", true, u"one"},
      {"test/question(0)/text", true, u"one"},
      {"test/question(2", false, u""},
      {"test/question2)", false, u""},
      {"test/question)(2", false, u""},
      {"test/question(2)", true, u""},
      {"test/question(3)/text", false, u""},
      {"test/nothing", false, u""},
      {"test/mixed", true, u""},
      {"test/empty", true, u""},
      {"test/cdata", true, u"<raw>"},
      {"test/hu", true, u"Árvíz"},
      {"", true, u""},
  };
  for (const auto& c : cases) {
    // "stale" checks that the output is overwritten on every path, failures included.
    WideString text = u"stale";
    EXPECT_EQ(TTools::XmlGetValue(doc, c.path, text), c.ok) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  WideString text;
  // A non-numeric index throws instead of returning false.
  EXPECT_THROW(TTools::XmlGetValue(doc, "test/question(x)/text", text), std::invalid_argument);
}

TEST_F(ToolsFiles, ProgramAndEnvironment) {
  setenv("ZORV_TOOLS_PROBE", "\xc3\xa1rv\xc3\xadz", 1);
  // The variable's UTF-8 value is decoded into the wide string; an unset variable gives an empty
  // string.
  EXPECT_EQ(TTools::GetEnvVar(u"ZORV_TOOLS_PROBE"), u"árvíz");
  unsetenv("ZORV_TOOLS_PROBE");
  EXPECT_EQ(TTools::GetEnvVar(u"ZORV_TOOLS_PROBE"), u"");

  TTools tools;
  const WideString exe = tools.GetExePath();
  EXPECT_EQ(exe.front(), u'/');
  // The result is absolute and names the running test binary.
  EXPECT_EQ(TTools::ExtractFileName(exe), u"test_client_foundation");
}

}  // namespace
