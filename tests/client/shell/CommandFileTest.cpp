/*
 * Tests the shell's command-file handling: parsing a command text for its "/Cmd=" path, reading a
 * command file's MEDIAUPLOAD section into Filename and Comment, and deciding whether a command
 * file or an mp3 lies in a given folder. The parse cases run through one table. The file cases
 * first write their bytes into the fixture's temporary folder, then read or check those files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "client/foundation/FileSystem.h"
#include "client/shell/CommandFile.h"
#include "support/TempDir.h"

namespace {

using shell::ParseCommandText;

// The prefix matches case-sensitively and only at the very start. The path ends at the first CR or
// LF, so "/Cmd=\r\n/tmp/a.zorv" leaves an empty path and is refused, as "/Cmd=" alone is. Blanks
// inside the path stay.
TEST(CommandText, PrefixAndPathUpToTheFirstLineBreak) {
  struct Case {
    const char16_t* text;
    const char16_t* path;  // null: refused
  } cases[] = {
      {u"/Cmd=/tmp/a.zorv", u"/tmp/a.zorv"},
      {u"/Cmd=/tmp/with blank.zorv", u"/tmp/with blank.zorv"},
      {u"/Cmd=/tmp/a.zorv\r\nrest", u"/tmp/a.zorv"},
      {u"/Cmd=x\nrest", u"x"},
      {u"/Cmd=", nullptr},
      {u"/Cmd=\r\n/tmp/a.zorv", nullptr},
      {u"/cmd=/tmp/a.zorv", nullptr},
      {u"x/Cmd=/tmp/a.zorv", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = ParseCommandText(c.text);
    if (c.path) {
      ASSERT_TRUE(got) << vcl::WideToUtf8(c.text);
      EXPECT_EQ(*got, WideString(c.path));
    } else {
      EXPECT_FALSE(got) << vcl::WideToUtf8(c.text);
    }
  }
}

class CommandFileTest : public testsupport::TempDirTest {
 protected:
  // Writes the bytes under the fixture's temporary folder and returns that path as a WideString,
  // the form the functions under test take.
  WideString Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteFileBytes(tmp_ / name, bytes);
    return foundation::FromFsPath((tmp_ / name).string());
  }
};

// Only the MEDIAUPLOAD section counts, whatever its letter case. Blanks around keys and values are
// trimmed, the key name is matched regardless of case, and the first Filename in the section wins
// over the later one.
TEST_F(CommandFileTest, ReadsLikeTheProfileFunctions) {
  const WideString p = Write("a.zorv",
                             "; the editor's file\r\n[Other]\r\nFilename = /elsewhere.mp3\r\n"
                             "[MEDIAUPLOAD]\r\n  fileName  =  /tmp/Felvétel 1.mp3  \r\nComment = első próba\r\n"
                             "Filename = /second.mp3\r\n");
  const auto got = shell::ReadCommandFile(p);
  EXPECT_EQ(got.Filename, u"/tmp/Felvétel 1.mp3");
  EXPECT_EQ(got.Comment, u"első próba");
}

TEST_F(CommandFileTest, MissingKeysAndFilesGiveEmptyValues) {
  const auto noComment = shell::ReadCommandFile(Write("b.zorv", "[MediaUpload]\nFilename=/x.mp3\n"));
  EXPECT_EQ(noComment.Filename, u"/x.mp3");
  EXPECT_TRUE(noComment.Comment.empty());
  // Windows-1250 bytes (not UTF-8): "é" is 0xE9.
  const auto ansi = shell::ReadCommandFile(Write("c.zorv", "[MediaUpload]\nComment=k\xE9t\n"));
  EXPECT_EQ(ansi.Comment, u"két");
  const auto missing = shell::ReadCommandFile(foundation::FromFsPath((tmp_ / "none.zorv").string()));
  EXPECT_TRUE(missing.Filename.empty());
  EXPECT_TRUE(missing.Comment.empty());
}

// A path is accepted only when, with ".." resolved, its parent is the folder itself. A subfolder,
// a folder reached through a symlink, the folder above, a bare relative name or an empty folder
// argument are all refused.
TEST_F(CommandFileTest, TrustOnlyTheTemporaryFolderAndMp3FilesInIt) {
  namespace fs = std::filesystem;
  const fs::path temp = tmp_ / "private";
  fs::create_directories(temp / "sub");
  fs::create_directories(tmp_ / "other");
  fs::create_symlink(tmp_ / "other", temp / "link");
  const WideString folder = foundation::FromFsPath(temp.string()) + u"/";
  auto w = [](const fs::path& p) { return foundation::FromFsPath(p.string()); };

  EXPECT_TRUE(shell::IsTrustedCommandFile(w(temp / "a.zorv"), folder));
  EXPECT_TRUE(shell::IsTrustedCommandFile(w(temp / "sub" / ".." / "a.zorv"), folder));
  EXPECT_FALSE(shell::IsTrustedCommandFile(w(temp / "sub" / "a.zorv"), folder));
  EXPECT_FALSE(shell::IsTrustedCommandFile(w(tmp_ / "a.zorv"), folder));
  EXPECT_FALSE(shell::IsTrustedCommandFile(w(temp / "link" / "a.zorv"), folder));
  EXPECT_FALSE(shell::IsTrustedCommandFile(u"a.zorv", folder));
  EXPECT_FALSE(shell::IsTrustedCommandFile(w(temp / "a.zorv"), u""));

  // A media file must also have a name before an ".mp3" extension, in any letter case.
  EXPECT_TRUE(shell::IsTrustedMediaFile(w(temp / "rec.mp3"), folder));
  EXPECT_TRUE(shell::IsTrustedMediaFile(w(temp / "REC.MP3"), folder));
  EXPECT_FALSE(shell::IsTrustedMediaFile(w(temp / "rec.wav"), folder));
  EXPECT_FALSE(shell::IsTrustedMediaFile(w(temp / ".mp3"), folder));
  EXPECT_FALSE(shell::IsTrustedMediaFile(w(tmp_ / "rec.mp3"), folder));
  EXPECT_FALSE(shell::IsTrustedMediaFile(u"", folder));
}

}  // namespace
