/*
 * Tests TTranslate's text lookups against a Hungarian and an English language file written beside
 * a temporary program path. Translate looks a key up in the current language, then English, then
 * answers with the key; GetCaption and GetHint do the same within a section but fall back to the
 * component name. The starting language comes from the locale, the folder from the program name,
 * and SetLanguage reads a file only when the code changes. Further tests cover listing the
 * languages found, the stored font settings and lookups running on other threads while the
 * language switches.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/foundation/FileSystem.h"
#include "client/foundation/Translate.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::WriteFileBytes;

namespace {

// Language files are UTF-8 INI files with CR LF line ends.
std::string Ini(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

class TranslateTest : public testsupport::TempDirTest {
 protected:
  // LANG alone decides the language once LC_ALL and LC_MESSAGES are cleared; the two files cover a
  // key in both, empty in one, and present in only one.
  void SetUp() override {
    TempDirTest::SetUp();
    setenv("LANG", "hu_HU.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    lng_ = tmp_.path() / "prog" / "LNG";
    fs::create_directories(lng_);
    WriteFileBytes(lng_ / "ENG.ini", Ini({"[RC]", "KEY_BOTH=English both", "KEY_ENGEMPTY=", "KEY_HUNEMPTY=English only",
                                          "KEY_ENGONLY=Only English", "[Frame81]", "Label1->Caption=",
                                          "Label2->Caption=Name", "Label2->Hint=Your name"}));
    WriteFileBytes(lng_ / "HUN.ini",
                   Ini({"[RC]", "KEY_BOTH=\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p",
                        "KEY_HUNEMPTY=", "KEY_HUNONLY=Csak magyar", "[Frame81]", "Label2->Caption=N\xC3\xA9v"}));
  }
  // The name chooses the folder searched: see the folder test.
  WideString Program(const std::string& name = "zorv") const {
    return foundation::FromFsPath((tmp_.path() / "prog" / name).string());
  }
  fs::path lng_;
};

TEST_F(TranslateTest, AKeyComesFromTheCurrentLanguageThenEnglishThenItself) {
  TTranslate t(Program());
  ASSERT_EQ(t.GetLanguage(), "HUN");  // the locale's language, its file being there
  struct Case {
    const char* key;
    std::u16string text;
  } cases[] = {
      {"KEY_BOTH", u"Árvíztűrő tükörfúrógép"},  // decoded from UTF-8
      {"KEY_HUNONLY", u"Csak magyar"},
      {"KEY_HUNEMPTY", u"English only"},  // an empty current value gives the English text
      {"KEY_ENGONLY", u"Only English"},
      {"KEY_ENGEMPTY", u"KEY_ENGEMPTY"},  // empty in English and missing here: the key itself
      {"ERR#NOWHERE", u"ERR#NOWHERE"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.Translate(c.key), c.text) << c.key;

  ASSERT_TRUE(t.SetLanguage("ENG"));
  EXPECT_EQ(t.Translate("KEY_BOTH"), u"English both");
  // After switching to ENG, a key that only HUN has falls straight back to the key.
  EXPECT_EQ(t.Translate("KEY_HUNONLY"), u"KEY_HUNONLY");
}

TEST_F(TranslateTest, CaptionsAndHintsFallBackToTheComponentNameButKeepAnEmptyEnglishCaption) {
  TTranslate t(Program());
  EXPECT_EQ(t.GetCaption("Frame81", "Label2"), u"Név");
  EXPECT_EQ(t.GetHint("Frame81", "Label2"), u"Your name");  // Hungarian leaves the hint out
  // Unlike Translate, which treats an empty English value as missing, an empty English caption is
  // kept as the answer.
  EXPECT_EQ(t.GetCaption("Frame81", "Label1"), u"");        // empty in English, missing here
  // The hint is in neither file, so it falls back to the component name.
  EXPECT_EQ(t.GetHint("Frame81", "Label1"), u"Label1");
  EXPECT_EQ(t.GetCaption("Frame82", "Label2"), u"Label2");  // other section
}

// LC_ALL wins over LANG (hu_HU with en_US gives HUN); "C" gives ENG; a locale with no file gives
// no language at all.
TEST_F(TranslateTest, TheLocaleChoosesTheStartingLanguage) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* code;
  } cases[] = {
      {nullptr, "hu_HU.UTF-8", "HUN"}, {nullptr, "en_GB.UTF-8", "ENG"}, {"hu_HU", "en_US", "HUN"},
      {nullptr, "C", "ENG"},            {nullptr, "de_DE@euro", ""},     // German: no file, no language
  };
  for (const Case& c : cases) {
    if (c.lcAll) setenv("LC_ALL", c.lcAll, 1); else unsetenv("LC_ALL");
    setenv("LANG", c.lang, 1);
    TTranslate t(Program());
    EXPECT_EQ(t.GetLanguage(), c.code) << c.lang;
  }
  setenv("LANG", "de_DE.UTF-8", 1);
  unsetenv("LC_ALL");
  TTranslate german(Program());
  // DefaultLanguage names the locale's language even though no GER file exists, while GetLanguage
  // stays empty.
  EXPECT_EQ(german.DefaultLanguage(), "GER");
  EXPECT_EQ(german.Translate("KEY_BOTH"), u"English both");  // no current file: English answers
  for (const char* lang : {"ja_JP.UTF-8", "en_US.UTF-8", "fi_FI.UTF-8"}) {
    setenv("LANG", lang, 1);
    // Changing LANG after construction changes the answer, so DefaultLanguage reads the locale on
    // each call; en_US gives ENG.
    EXPECT_EQ(german.DefaultLanguage(), lang[0] == 'j' ? "JPN" : "ENG") << lang;  // never "ENU"
  }
}

TEST_F(TranslateTest, TheFolderDependsOnTheProgramName) {
  // zordic looks in LNGDIC beside it.
  fs::create_directories(tmp_.path() / "prog" / "LNGDIC");
  WriteFileBytes(tmp_.path() / "prog" / "LNGDIC" / "ENG.ini", Ini({"[RC]", "KEY_BOTH=dictionary"}));
  // The mixed-case name ZorDic still finds LNGDIC.
  EXPECT_EQ(TTranslate(Program("ZorDic")).Translate("KEY_BOTH"), u"dictionary");

  // Any other name looks in the current folder.
  const fs::path here = tmp_.path() / "cwd";
  fs::create_directories(here);
  WriteFileBytes(here / "ENG.ini", Ini({"[RC]", "KEY_BOTH=current folder"}));
  // The working folder is restored so later tests do not run inside "cwd".
  const fs::path before = fs::current_path();
  fs::current_path(here);
  const WideString text = TTranslate(Program("zorv-old")).Translate("KEY_BOTH");
  fs::current_path(before);
  EXPECT_EQ(text, u"current folder");
}

// xyz.ini has no catalogue entry, so its upper-cased name is listed; notes.txt and the folder
// OLD.ini are skipped, and entries already in the list stay first.
TEST_F(TranslateTest, ListLanguagesAppendsCatalogueEntriesOrTheUpperCasedName) {
  WriteFileBytes(lng_ / "xyz.ini", Ini({"[RC]"}));
  WriteFileBytes(lng_ / "notes.txt", "not a language");
  fs::create_directories(lng_ / "OLD.ini");  // a folder is no language file
  TTranslate t(Program());
  vcl::TWideStringList list;
  list.Add(u"kept");
  t.ListLanguages(list);
  std::vector<WideString> got;
  for (int i = 0; i < list.Count(); ++i) got.push_back(list[i]);
  // "kept" plus ENG, HUN and XYZ.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], u"kept");
  // The order is the folder's own: compare as sets.
  std::vector<WideString> rest(got.begin() + 1, got.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<WideString>{u"ENG - British English", u"HUN - Hungarian", u"XYZ"}));

}

TEST_F(TranslateTest, SetLanguageKeepsTheOldLanguageForAMissingFileAndReadsAFileOnlyWhenChosen) {
  TTranslate t(Program());
  EXPECT_FALSE(t.SetLanguage("POL"));
  EXPECT_EQ(t.GetLanguage(), "HUN");
  EXPECT_FALSE(t.SetLanguage("*"));  // no pattern matching: nothing is made either
  EXPECT_FALSE(fs::exists(lng_ / "*.ini"));

  // HUN is rewritten: choosing the current code again keeps the old text, while switching away and
  // back reads the new file.
  WriteFileBytes(lng_ / "HUN.ini", Ini({"[RC]", "KEY_BOTH=Új szöveg"}));
  EXPECT_TRUE(t.SetLanguage("HUN"));  // the same code: not read again
  EXPECT_EQ(t.Translate("KEY_BOTH"), u"Árvíztűrő tükörfúrógép");
  EXPECT_TRUE(t.SetLanguage("ENG"));
  EXPECT_TRUE(t.SetLanguage("HUN"));
  EXPECT_EQ(t.Translate("KEY_BOTH"), u"Új szöveg");
}

TEST_F(TranslateTest, SetFontKeepsNameAndCharacterSetAsAByte) {
  TTranslate t(Program());
  EXPECT_EQ(t.FontName, "Tahoma");
  EXPECT_EQ(t.Charset, 1);
  // The character set is stored as a byte, so 238 + 256 becomes 238.
  EXPECT_TRUE(t.SetFont("Arial", 238 + 256));
  EXPECT_EQ(t.FontName, "Arial");
  EXPECT_EQ(t.Charset, 238);
}

TEST_F(TranslateTest, WithoutAnEnglishFileLookupsAnswerFromTheCurrentFileOrWithTheKey) {
  fs::remove(lng_ / "ENG.ini");
  TTranslate t(Program());
  EXPECT_EQ(t.Translate("KEY_HUNONLY"), u"Csak magyar");
  EXPECT_EQ(t.Translate("KEY_ENGONLY"), u"KEY_ENGONLY");
  // Without ENG, a hint missing from HUN falls back to the component name.
  EXPECT_EQ(t.GetHint("Frame81", "Label2"), u"Label2");
}

// Four readers call Translate while the main thread switches between ENG and HUN 300 times; every
// answer must be one of the two texts, and the readers stop only after 1000 lookups in all.
TEST_F(TranslateTest, LookupsOnOtherThreadsSurviveLanguageSwitches) {
  TTranslate t(Program());
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, done{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const WideString s = t.Translate("KEY_BOTH");
        if (s != u"English both" && s != u"Árvíztűrő tükörfúrógép") ++bad;
        ++done;
      }
    });
  }
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(t.SetLanguage(i % 2 ? "HUN" : "ENG"));
  while (done < 1000) std::this_thread::yield();
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
