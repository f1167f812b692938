// The shipped language files: every message key the program's code names is in both, and the files
// read whole, as the program reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

fs::path DataDir() {
  const char* d = std::getenv("ZORV_DATA_DIR");
  return d ? fs::path(d) : fs::path(ZORV_SOURCE_DIR) / "data";
}

WideString Wide(const fs::path& p) { return foundation::FromFsPath(p.string()); }

// Every message key written as a whole literal ("ERR#DISKFREESPACE") in the program's sources,
// with one place where it occurs.
bool IsKeyChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The message keys of a source text: string literals of the form "GROUP#ITEM" (upper-case letters,
// digits and "_", the group beginning with a letter) that are not continued by "+".
std::vector<std::string> KeysIn(const std::string& text) {
  std::vector<std::string> keys;
  for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
    size_t p = open + 1;
    if (p >= text.size() || !(text[p] >= 'A' && text[p] <= 'Z')) continue;
    while (p < text.size() && IsKeyChar(text[p])) ++p;
    if (p >= text.size() || text[p] != '#') continue;
    const size_t item = ++p;
    while (p < text.size() && IsKeyChar(text[p])) ++p;
    if (p == item || p >= text.size() || text[p] != '"') continue;
    // A literal that is continued ("FRAME8#LEVEL" + digit) is the start of a key, not a key.
    size_t after = p + 1;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\n')) ++after;
    if (after < text.size() && text[after] == '+') continue;
    keys.push_back(text.substr(open + 1, p - open - 1));
  }
  return keys;
}

// Every message key written as a whole literal ("ERR#DISKFREESPACE") in the program's sources,
// with one place where it occurs.
std::map<std::string, std::string> KeysInSources() {
  std::map<std::string, std::string> keys;
  // The main client; the libraries and the tests have no language files.
  const fs::path root = fs::path(ZORV_SOURCE_DIR) / "client";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& key : KeysIn(text))
      keys.emplace(key, fs::relative(entry.path(), ZORV_SOURCE_DIR).string());
  }
  return keys;
}

TEST(LanguageKeyScan, FindsWholeKeyLiteralsOnly) {
  const std::string text =
      R"(Error("ERR#DISKFREESPACE"); Translate("FRAME8#LEVEL" + d); x = "MSG#"; y = "#NORMAL,%d#";)"
      R"( z = "FRAMEPROGRESS#PRGEXIT"; w = "a#B"; v = "QST#SYNC_NOLOGIN")";
  EXPECT_EQ(KeysIn(text), (std::vector<std::string>{"ERR#DISKFREESPACE", "FRAMEPROGRESS#PRGEXIT", "QST#SYNC_NOLOGIN"}));
}

class LanguageFilesTest : public testsupport::TempDirTest {};

TEST_F(LanguageFilesTest, EveryKeyTheCodeUsesHasATextInHungarianAndEnglish) {
  const auto keys = KeysInSources();
  ASSERT_FALSE(keys.empty()) << "no key literal found under " << ZORV_SOURCE_DIR;
  for (const char* file : {"HUN.ini", "ENG.ini"}) {
    TIniFileZORV ini(Wide(DataDir() / "LNG" / file), true);
    for (const auto& [key, where] : keys)
      EXPECT_FALSE(ini.ReadString("RC", key, "").empty()) << key << " (" << where << ") is missing from " << file;
  }
}

TEST_F(LanguageFilesTest, BothFilesReadWholeWithTheSameKeysAndValidUtf8) {
  std::map<std::string, std::set<std::string>> keySets;
  for (const char* file : {"HUN.ini", "ENG.ini"}) {
    const fs::path path = DataDir() / "LNG" / file;
    // Count the entry lines as they stand in the file...
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << file;
    size_t entryLines = 0, lf = 0;
    for (size_t p = 0; p < bytes.size(); ++p) {
      if (bytes[p] != '\n') continue;
      ++lf;
      EXPECT_TRUE(p > 0 && bytes[p - 1] == '\r') << file << ": a line without CR LF ends the reading there";
    }
    EXPECT_EQ(bytes.back(), '\n') << file;
    std::string line;
    bool inRc = false;  // window and page sections follow the message keys
    for (size_t p = 0, e; p < bytes.size(); p = e + 1) {
      e = bytes.find('\n', p);
      if (e == std::string::npos) e = bytes.size();
      line = bytes.substr(p, e - p);
      EXPECT_FALSE(line.empty() || line == "\r") << file << ": an empty line ends the reading there";
      if (!line.empty() && line[0] == '[') inRc = line.rfind("[RC]", 0) == 0;
      if (inRc && line.find('=') != std::string::npos) ++entryLines;
    }
    // ...and compare with what the program's reader takes from it.
    TIniFileZORV ini(Wide(path), true);
    std::vector<AnsiString> values;
    ini.ReadSectionValues("RC", values);
    EXPECT_EQ(values.size(), entryLines) << file;
    EXPECT_GT(lf, 0u);
    for (const AnsiString& kv : values) {
      const size_t eq = kv.find('=');
      const std::string value = kv.substr(eq + 1);
      EXPECT_EQ(vcl::WideToUtf8(vcl::Utf8ToWide(value)), value) << file << ": " << kv << " is not UTF-8";
      keySets[file].insert(kv.substr(0, eq));
    }
  }
  EXPECT_EQ(keySets["HUN.ini"], keySets["ENG.ini"]);
}

// A question names what its Yes does. The comma question's Yes swaps the commas for semicolons
// and keeps the dialog open; its No saves the text as typed.
TEST_F(LanguageFilesTest, TheCommaQuestionAsksWhatItsYesDoes) {
  struct Case {
    const char* file;
    const char* yesAction;    // what Yes does, in the file's language
    const char* noMeansSave;  // wording that would make Yes save the text as it stands
  };
  const Case cases[] = {
      {"HUN.ini", "Lecseréljem a vesszőket pontosvesszőre?", "Így is menti"},
      {"ENG.ini", "Replace the commas with semicolons?", "anyway"},
  };
  for (const Case& c : cases) {
    TIniFileZORV ini(Wide(DataDir() / "LNG" / c.file), true);
    const std::string text = ini.ReadString("RC", "QST#SZINONIMA", "");
    EXPECT_NE(text.find(c.yesAction), std::string::npos) << c.file << ": " << text;
    EXPECT_EQ(text.find(c.noMeansSave), std::string::npos) << c.file << ": " << text;
  }
}

// Every window and page section has the same keys in both files: a key that only one file has
// leaves the other language's text to the fallback, or to the component's name.
TEST_F(LanguageFilesTest, EverySectionHasTheSameKeysInBothFiles) {
  std::map<std::string, std::map<std::string, std::set<std::string>>> keys;  // file, section, keys
  for (const char* file : {"HUN.ini", "ENG.ini"}) {
    std::ifstream in(DataDir() / "LNG" / file, std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '[') {
        section = line;
        continue;
      }
      const size_t eq = line.find('=');
      if (eq != std::string::npos) keys[file][section].insert(line.substr(0, eq));
    }
    ASSERT_GT(keys[file].size(), 10u) << file;
  }
  for (const auto& [section, hun] : keys["HUN.ini"]) EXPECT_EQ(hun, keys["ENG.ini"][section]) << section;
  for (const auto& [section, eng] : keys["ENG.ini"]) EXPECT_EQ(keys["HUN.ini"][section], eng) << section;
}

TEST_F(LanguageFilesTest, TheProgramFindsTheFilesBesideItAndSpeaksHungarian) {
  // The build puts the data folder beside this test program, as beside the program itself.
  const fs::path besideMe = fs::read_symlink("/proc/self/exe").parent_path();
  setenv("LANG", "hu_HU.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  TTranslate t(Wide(besideMe / "zorv"));
  ASSERT_EQ(t.GetLanguage(), "HUN");
  TIniFileZORV hun(Wide(DataDir() / "LNG" / "HUN.ini"), true);
  TIniFileZORV eng(Wide(DataDir() / "LNG" / "ENG.ini"), true);
  const AnsiString key = "ERR#DISKFREESPACE";
  EXPECT_EQ(t.Translate(key), vcl::Utf8ToWide(hun.ReadString("RC", key, "")));
  EXPECT_NE(t.Translate(key), vcl::Utf8ToWide(eng.ReadString("RC", key, "")));
  // Hungarian letters outside ASCII arrive as such, not as replacement characters.
  const WideString text = t.Translate("FRAME33#MONTH03");
  EXPECT_EQ(text, u"március");
  ASSERT_TRUE(t.SetLanguage("ENG"));
  EXPECT_EQ(t.Translate("FRAME33#MONTH03"), u"March");
}

}  // namespace
