// The interpreters of the synchronisation replies against crafted rows: which row a lookup takes,
// where a loader stops, what each field becomes, and the limits of the partner, message and
// lesson tables. The window is not shown (no chain runs); its stores lie in the test's folder.
#include <gtest/gtest.h>

#include <cmath>

#include "client/conversation/ChatTools.h"
#include "client/conversation/pages/Frame31.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/support/LoggedInFixture.h"

namespace {

using shelltest::LoggedInTest;

// One reply line: every field quoted, as the gateway writes it.
std::string Line(std::initializer_list<std::string> fields) {
  // Each field is wrapped in double quotes, with a comma only before fields after the first. For
  // example, {"5", "100"} gives "5","100" with its quotes, and {""} gives a single pair of quotes:
  // a row with one empty field, not an empty line.
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "\"" : ",\"") + f + "\"";
  return line;
}

// The list holds the given lines in order. Lines({}) gives an empty list, which is how the tests
// pass an empty reply.
vcl::TStringList Lines(std::initializer_list<std::string> lines) {
  vcl::TStringList list;
  for (const std::string& l : lines) list.Add(l);
  return list;
}

// Each test gets a window that is started but not logged in. Its data, lesson, chat and INI stores
// are pointed at the test's temporary folder, so the interpreters write there and nothing reaches
// the service.
class SyncInterpretersTest : public LoggedInTest {
 protected:
  // The interpreters get their rows here; the service is asked nothing.
  SyncInterpretersTest() { serviceSeed_ = testbed::Seed::None; }
  // The base SetUp runs first. The static flag is cleared before Start() so that the window runs
  // no chain, and TearDown sets it back because the flag outlives this fixture.
  void SetUp() override {
    LoggedInTest::SetUp();
    TFormZORV::RunChainAtStartUp = false;
    f_ = Start();
    // The folder ends in a slash so the store subfolders can be appended directly. LESSON and CHAT
    // are created before their tools are built on them.
    const WideString folder = foundation::FromFsPath((tmp_.path() / "stores").string()) + u"/";
    f_->DataTools = std::make_unique<TDataTools>(folder + u"DATA/", f_->ProgramVersion);
    TTools::ForceDirectories(folder + u"LESSON/");
    f_->LessonTools = std::make_unique<TLessonTools>(folder + u"LESSON/", f_->ProgramVersion);
    TTools::ForceDirectories(folder + u"CHAT/");
    f_->ChatTools = std::make_unique<TChatTools>(folder + u"CHAT/", "tanulo", u"Tanuló", 0, 1700000000);
    // The INI file starts absent; the MODIFIED checks rely on this to see whether a row wrote
    // anything.
    f_->TrainingIniFile = folder + u"HUNENG.ini";
    // These languages decide which dictionary rows count as source and target, and a successful
    // login overwrites them with the chosen training.
    f_->SourceLanguage = "HUN";
    f_->TargetLanguage = "ENG";
  }
  void TearDown() override {
    TFormZORV::RunChainAtStartUp = true;
    LoggedInTest::TearDown();
  }
  // A LOGIN row of 16 fields for a training (own and learned language), with a level.
  static std::string LoginRow(const std::string& src, const std::string& dst, const std::string& level = "1",
                              const std::string& userId = "1001", const std::string& commType = "0") {
    // The field positions are read by the login checks. Field 0 is the user id, 1 the full name, 2
    // the user-language id, 3 and 4 the languages, 6 the level, 8 the school and 11 the
    // communication type. Field 13 is the MySQL zone, and fields 14 and 15 show as "(GMT+01:00)
    // Central Europe Standard Time".
    return Line({userId, "Kovács Anna", "2001", src, dst, "1", level, "English File", "Petőfi", "Kezdő", "Nagy Péter",
                 commType, "1", "Europe/Budapest", "Central Europe Standard Time", "(GMT+01:00)"});
  }
  // Set by SetUp from Start(); every test reaches the window through it.
  TFormZORV* f_ = nullptr;
};

TEST_F(SyncInterpretersTest, LookupsTakeTheirRowsAndSkipTheRest) {
  // A bare -1 and an HTML error page are both refused.
  EXPECT_FALSE(f_->Interpreter_PrgVersion(Lines({"-1"})));
  EXPECT_FALSE(f_->Interpreter_PrgVersion(Lines({"<html><body>500</body></html>"})));
  // The last usable row wins; a version with the top bit set is read whole.
  ASSERT_TRUE(f_->Interpreter_PrgVersion(Lines({Line({"5", "100"}), Line({"1"}), Line({"4026531840", "1700000001"})})));
  EXPECT_EQ(f_->ServerVersion, 0xF0000000u);
  EXPECT_EQ(f_->ServerUnixTime, 1700000001);
  // Empty fields still make a usable row and read as zero.
  ASSERT_TRUE(f_->Interpreter_PrgVersion(Lines({Line({"", ""})})));
  EXPECT_EQ(f_->ServerVersion, 0u);

  // The expected values show how the reply is read. A refresh of 1 gives false. "Refresh" in
  // another case is not taken, and that reply also gives false. Unreadable values become 0.
  const struct {
    std::vector<std::string> rows;
    bool ok;
    int refresh, count;
  } services[] = {
      {{Line({"refresh", "0"}), Line({"refreshcount", "7"}), Line({"other", "x"})}, true, 0, 7},
      {{Line({"refresh", "1"})}, false, 1, 0},
      {{Line({"Refresh", "1"}), Line({"refreshcount", "2"})}, false, 0, 2},
      {{Line({"refresh", "x"}), Line({"refreshcount", ""})}, true, 0, 0},
  };
  for (const auto& c : services) {
    vcl::TStringList lines;
    for (const auto& r : c.rows) lines.Add(r);
    // Both fields are zeroed before each case so that no value carries over from the previous
    // reply.
    f_->ServiceRefresh = f_->ServiceRefreshCount = 0;
    EXPECT_EQ(f_->Interpreter_ServiceBefore(lines), c.ok) << c.rows[0];
    EXPECT_EQ(f_->ServiceRefresh, c.refresh) << c.rows[0];
    EXPECT_EQ(f_->ServiceRefreshCount, c.count) << c.rows[0];
  }

  // The field is preset to -1 so that the successful call below must write a new value.
  f_->TimeZoneDiff = -1;
  EXPECT_FALSE(f_->Interpreter_TimeZone(Lines({Line({"not a time"})})));
  ASSERT_TRUE(f_->Interpreter_TimeZone(Lines({Line({"2023-11-14 22:13:20"})})));
  TDateTime zone = 0;
  TTools::ParseDateTime("2023-11-14 22:13:20", zone);
  // The difference is held in days, as an absolute value against local now. The tolerance of
  // 1/86400 allows one second.
  EXPECT_NEAR(f_->TimeZoneDiff, std::abs(vcl::Now() - zone), 1.0 / 86400);

  // MODIFIED: the time twice, each copy masked; an empty maximum writes nothing but counts.
  EXPECT_FALSE(f_->Interpreter_Modified(Lines({})));
  // A row with one empty field counts as a success but creates no INI file.
  EXPECT_TRUE(f_->Interpreter_Modified(Lines({Line({""})})));
  EXPECT_FALSE(TTools::FileExists(f_->TrainingIniFile));
  ASSERT_TRUE(f_->Interpreter_Modified(Lines({Line({"1705312800"})})));
  TIniFileZORV ini(f_->TrainingIniFile);
  // Each stored copy is XORed with its own mask. XORing again restores 1705312800, and the
  // uint32_t cast keeps a masked value past the signed range exact.
  EXPECT_EQ(static_cast<uint32_t>(ini.ReadInteger("base", "update1", 0)) ^ TFormZORV::kRefreshMaskA, 1705312800u);
  EXPECT_EQ(static_cast<uint32_t>(ini.ReadInteger("base", "update2", 0)) ^ TFormZORV::kRefreshMaskB, 1705312800u);
}

TEST_F(SyncInterpretersTest, LoginChoosesTheTrainingAndRefusesUnusableRows) {
  const AnsiString language = Translator->GetLanguage();
  // The second case's expected choice depends on the interface language, so the learner's own
  // language is taken from the translator.
  const std::string own = language == "HUN" ? "hun" : "eng";
  const struct {
    const char* name;
    std::vector<std::string> rows;
    AnsiString remembered;
    bool ok;
    AnsiString chosen;
  } cases[] = {
      {"the remembered training", {LoginRow("hun", "eng"), LoginRow("hun", "ger")}, "HUNGER", true, "HUNGER"},
      {"the last in the interface language",
       {LoginRow("xxx", "eng"), LoginRow(own, "ger"), LoginRow(own, "fra"), LoginRow("yyy", "ita")},
       "NONE",
       true,
       vcl::UpperCaseAscii(own) + "FRA"},
      {"else the first", {LoginRow("xxx", "eng"), LoginRow("yyy", "ger")}, "", true, "XXXENG"},
      {"no row", {}, "", false, ""},
      {"15 fields", {Line({"1001", "a", "2001", "hun", "eng", "1", "1", "", "", "", "", "0", "1", "x", "y"})}, "", false, ""},
      {"an id that is no number", {LoginRow("hun", "eng", "1", "x1001")}, "", false, ""},
      {"a training that is no folder name", {LoginRow("..", "/x")}, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TStringList lines;
    for (const auto& r : c.rows) lines.Add(r);
    // The combo box and label are given "old" before each case, so a refused reply is shown to
    // clear them.
    Frame81->ZORVComboBoxTRAINING->GetItems()->Add(u"old");
    Frame82->TntLabelSavedBook->SetCaption(u"old");
    f_->TrainingName = c.remembered;
    ASSERT_EQ(f_->Interpreter_Login(lines), c.ok);
    if (!c.ok) {
      EXPECT_EQ(Frame81->ZORVComboBoxTRAINING->GetItems()->Count(), 0);
      EXPECT_TRUE(Frame82->TntLabelSavedBook->Caption().empty());
      continue;
    }
    EXPECT_EQ(f_->TrainingName, c.chosen);
    // The chosen name is the two language codes joined, so "HUNGER" must split into HUN and GER.
    EXPECT_EQ(f_->SourceLanguage + f_->TargetLanguage, c.chosen);
    // Every row becomes one training in the combo box, whichever one is chosen.
    EXPECT_EQ(Frame81->ZORVComboBoxTRAINING->GetItems()->Count(), static_cast<int>(c.rows.size()));
    EXPECT_EQ(f_->UserId, 1001);
    EXPECT_EQ(f_->UserLangId, 2001);
    EXPECT_EQ(f_->UserFullName, u"Kovács Anna");
    EXPECT_EQ(f_->TimeZoneMySql, "Europe/Budapest");
    EXPECT_EQ(Frame82->TntLabelSavedSchool->Caption(), u"Petőfi");
    EXPECT_EQ(Frame81->ZORVSimpleLabelTimeZone->Caption(), u"(GMT+01:00) Central Europe Standard Time");
  }
  // A level not set yet leaves the level label empty.
  ASSERT_TRUE(f_->Interpreter_Login(Lines({LoginRow("hun", "eng", "-1")})));
  // A level of -1 is kept as it is, and no level text is shown.
  EXPECT_EQ(f_->TrainingLevel, -1);
  EXPECT_TRUE(Frame82->TntLabelSavedLevel->Caption().empty());
  ASSERT_TRUE(f_->Interpreter_Login(Lines({LoginRow("hun", "eng", "3")})));
  EXPECT_EQ(Frame82->TntLabelSavedLevel->Caption(), Translator->Translate("FRAME8#LEVEL3"));
}

// The partner search (its three tabs and pages) is a learner's only: a native speaker or a
// teacher logged in after a learner finds it disabled, and a learner after them enabled again.
TEST_F(SyncInterpretersTest, LoginEnablesThePartnerSearchForALearnerOnly) {
  ASSERT_NE(Frame31, nullptr);
  // The order 0, 1, 2, 0 checks that a learner after non-learners turns the search back on, not
  // only off.
  for (const char* kind : {"0", "1", "2", "0"}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(f_->Interpreter_Login(Lines({LoginRow("hun", "eng", "1", "1001", kind)})));
    // Per the expectations, only communication type 0 counts as a learner.
    const bool learner = f_->CommType == 0;
    EXPECT_EQ(f_->CommType, std::stoi(kind));
    for (vcl::TControl* tab : {Frame31->TntLabelPageCtrl21, Frame31->TntLabelPageCtrl22, Frame31->TntLabelPageCtrl23})
      EXPECT_EQ(tab->Enabled(), learner) << tab->Name();
    for (TPartnerSearchPage* page : Frame31->SearchPages) {
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->Enabled(), learner) << page->Name();
    }
  }
}

// Dictionary, group and link rows are loaded into the data store. Each loader applies rows until
// one fails to parse and then returns false.
TEST_F(SyncInterpretersTest, DictionaryLoadersAddEachRowAndStopAtAnUnusableOne) {
  auto word = [](const std::string& wordId, const std::string& id, const std::string& lang, const std::string& text,
                 const std::string& srcModified = "1700000000") {
    // Field 0 is the word id, 2 the level, 3 the part of speech, 7 the entry id, 9 the language,
    // 10 the text, 11 the pronunciation and 14 the grammar. srcModified fills fields 6 and 17.
    return Line({wordId, "0", "B", "2", "0", "1700000000", srcModified, id, "0", lang, text, "pron", "expl", "ex",
                 "gram", "0", "1700000000", srcModified});
  };
  f_->FullRefresh = 1;
  ASSERT_TRUE(f_->Interpreter_LoadDic(
      Lines({word("7", "71", "hun", "alma"), word("7", "72", "eng", "apple", ""), word("7", "73", "ger", "Apfel")})));
  // All three rows share word id 7 and so build one word. The hun row becomes its single source
  // and the eng row its target, following the languages set in SetUp, while the ger row is left
  // out.
  ASSERT_EQ(f_->DataTools->GetWordList().size(), 1u);
  const TDic& w = f_->DataTools->GetWordList()[0];
  EXPECT_EQ(w.Id, 7);
  EXPECT_EQ(w.Level, "B");
  EXPECT_EQ(w.PartOfSpeech, 2);
  ASSERT_EQ(w.Src.size(), 1u);
  EXPECT_EQ(w.Src[0].Text, u"alma");
  EXPECT_EQ(w.Dst.Id, 72);
  EXPECT_EQ(w.Dst.Text, u"apple");
  EXPECT_EQ(w.Dst.Grammar, u"gram");
  EXPECT_EQ(w.Dst.Pronunciation, u"pron");
  // The target row's empty srcModified reads as 0.
  EXPECT_EQ(w.Dst.SrcModified, 0);

  // Rows before an unusable one are applied; the loader says false.
  const std::vector<std::string> unusable = {
      word("x8", "81", "hun", "körte"),
      Line({"8", "0", "B"}),
      Line({"8", "0", "B", "2", "no", "1700000000", "", "81", "0", "hun", "körte", "", "", "", "", "0", "1", ""}),
  };
  // The unusable rows are a non-numeric word id, a row of three fields and a row with "no" in a
  // numeric field. In each case word 9, which comes first, is stored, and word 8 never is.
  for (const std::string& bad : unusable) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(f_->Interpreter_LoadDic(Lines({word("9", "91", "hun", "szilva"), bad})));
    EXPECT_NE(f_->DataTools->FindWord(9), nullptr);
    EXPECT_EQ(f_->DataTools->FindWord(8), nullptr);
  }

  // The group's last field sets the store's latest group change.
  EXPECT_TRUE(f_->Interpreter_LoadGroup(Lines({Line({"3", "0", "Gyümölcs", "0", "1700000000"})})));
  EXPECT_EQ(f_->DataTools->GetLastGroupChange(), 1700000000);
  // A non-numeric second field refuses the group.
  EXPECT_FALSE(f_->Interpreter_LoadGroup(Lines({Line({"4", "x", "Zöldség", "0", "1700000001"})})));
  // The link's last field sets the latest link change, and an empty one refuses the row.
  EXPECT_TRUE(f_->Interpreter_LoadCon(Lines({Line({"3", "7", "0", "1700000002"})})));
  EXPECT_EQ(f_->DataTools->GetLastGroupLinkChange(), 1700000002);
  EXPECT_FALSE(f_->Interpreter_LoadCon(Lines({Line({"3", "9", "0", ""})})));
  // Empty replies are usable.
  EXPECT_TRUE(f_->Interpreter_LoadDic(Lines({})));
  // An empty reply is usable.
  EXPECT_TRUE(f_->Interpreter_LoadGroup(Lines({})));
}

TEST_F(SyncInterpretersTest, LessonWordsGoOverInOneBatchPerRunOfALesson) {
  // Loading a lesson header writes no lesson file; the files are created only when the words step
  // runs, which the count of 0 below confirms.
  for (const char* id : {"5", "7", "9"})
    ASSERT_TRUE(f_->Interpreter_LoadLesson(
        Lines({Line({id, "0", "1", "Lecke", "0", "", "1", "Könyv", "Iskola", "Tanfolyam", "Tanár"})})));
  // A non-numeric third field refuses the lesson.
  EXPECT_FALSE(f_->Interpreter_LoadLesson(Lines({Line({"6", "0", "x", "Lecke", "0", "", "1", "", "", "", ""})})));
  // A lesson named again is refused, as the store would refuse its second creation.
  EXPECT_FALSE(f_->Interpreter_LoadLesson(
      Lines({Line({"5", "0", "1", "Lecke", "0", "", "1", "Könyv", "Iskola", "Tanfolyam", "Tanár"})})));
  // Each lesson file is written once, with its words, by the next step.
  EXPECT_EQ(f_->LessonTools->CountLessons(), 0);

  // Word rows are grouped by lesson id with their order kept. The 7 row between the 5 rows does
  // not split lesson 5, so 5 gets 501, 502 and 503.
  ASSERT_TRUE(f_->Interpreter_LoadLessonSzo(
      Lines({Line({"5", "501"}), Line({"5", "502"}), Line({"7", "701"}), Line({"5", "503"})})));
  TLesson lesson;
  ASSERT_TRUE(f_->LessonTools->FindLesson(lesson, 5));
  EXPECT_EQ(lesson.TrainingTeacher, u"Tanár");
  EXPECT_EQ(f_->LessonTools->CountLessons(), 3);  // lesson 9 without words too
  std::vector<int64_t> items;
  ASSERT_TRUE(f_->LessonTools->ReadItems(items, 5, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{501, 502, 503}));
  ASSERT_TRUE(f_->LessonTools->ReadItems(items, 7, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{701}));
  EXPECT_FALSE(f_->Interpreter_LoadLessonSzo(Lines({Line({"7", "702"}), Line({"7", "x"})})));
  // Words of a lesson the store does not hold fail the step, and no lesson takes its words.
  EXPECT_FALSE(f_->Interpreter_LoadLessonSzo(Lines({Line({"7", "702"}), Line({"8", "801"})})));
  // Neither failed step added 702 to lesson 7.
  ASSERT_TRUE(f_->LessonTools->ReadItems(items, 7, TLessonTools::kMaxItems));
  EXPECT_EQ(items, (std::vector<int64_t>{701}));

  // A lesson holds at most 4000 words: the rest are dropped, and the log says how many.
  vcl::TStringList many;
  // kMaxItems + 2 rows go to lesson 9. Reading with a larger limit shows that only kMaxItems were
  // kept, and the log reports the 2 dropped.
  for (int i = 1; i <= TLessonTools::kMaxItems + 2; ++i) many.Add(Line({"9", std::to_string(10000 + i)}));
  MarkLog();
  ASSERT_TRUE(f_->Interpreter_LoadLessonSzo(many));
  ASSERT_TRUE(f_->LessonTools->ReadItems(items, 9, TLessonTools::kMaxItems + 10));
  EXPECT_EQ(items.size(), static_cast<size_t>(TLessonTools::kMaxItems));
  EXPECT_NE(LogSinceMark().find("2 words beyond a lesson's room dropped"), std::string::npos);
}

// The reachability cases work as follows. CALLENABLE while ONLINE is reachable at an age of 139 s
// but not at 140 s. CALLENABLE_EVERYONE is reachable, while CALLENABLE_PARTNER, CALLDISABLE and
// OFFLINE are not. An empty age is reachable.
TEST_F(SyncInterpretersTest, PartnersAndMessagesFillTheirTables) {
  const struct {
    const char* status;
    const char* presence;
    const char* seconds;
    bool reachable;
  } partners[] = {
      {"CALLENABLE", "ONLINE", "139", true},           {"CALLENABLE", "ONLINE", "140", false},
      {"CALLENABLE_EVERYONE", "ONLINE", "0", true},    {"CALLENABLE_PARTNER", "ONLINE", "0", false},
      {"CALLDISABLE", "ONLINE", "0", false},           {"CALLENABLE", "OFFLINE", "0", false},
      {"CALLENABLE", "ONLINE", "", true},
  };
  vcl::TStringList rows;
  for (const auto& p : partners)
    rows.Add(Line({"1", "1003", "Megjegyzés", "john", "", "0", p.status, p.presence, p.seconds}));
  // A first field of 2 puts the row in the blocked table, and its listed name is used as given.
  rows.Add(Line({"2", "1005", "", "zavaro", "Zavaró Zoltán", "0", "CALLENABLE", "ONLINE", "0"}));
  // A first field of 3 puts the row in neither table, which the counts of 7 and 1 confirm.
  rows.Add(Line({"3", "1006", "", "other", "", "0", "CALLENABLE", "ONLINE", "0"}));
  ASSERT_TRUE(f_->Interpreter_LoadPartner(rows));
  ASSERT_EQ(f_->PartnerCount, static_cast<int>(std::size(partners)));
  for (size_t i = 0; i < std::size(partners); ++i) {
    const TPartner& p = f_->Partners[i];
    EXPECT_EQ(p.Reachable, partners[i].reachable) << i;
    // std::atoi("") is 0, so the empty age is expected as 0.
    EXPECT_EQ(p.PingAge, std::atoi(partners[i].seconds)) << i;
    EXPECT_EQ(p.Name, u"john");  // an empty name becomes the user name
    EXPECT_TRUE(p.Listed);
  }
  ASSERT_EQ(f_->BlockedCount, 1);
  EXPECT_EQ(f_->BlockedUsers[0].PingAge, -1);
  EXPECT_FALSE(f_->BlockedUsers[0].Reachable);
  EXPECT_EQ(f_->BlockedUsers[0].Name, u"Zavaró Zoltán");
  // A row with only two fields refuses the load.
  EXPECT_FALSE(f_->Interpreter_LoadPartner(Lines({Line({"1", "1003"})})));

  // The tables keep their room; the log says how many rows found them full.
  vcl::TStringList full;
  // kPartnerTableSize partner rows are offered. The table ends at its size, and the log gives how
  // many rows were dropped.
  for (int i = 0; i < kPartnerTableSize; ++i) full.Add(Line({"1", "1", "", "u", "", "0", "", "", ""}));
  MarkLog();
  ASSERT_TRUE(f_->Interpreter_LoadPartner(full));
  EXPECT_EQ(f_->PartnerCount, kPartnerTableSize);
  EXPECT_NE(LogSinceMark().find("7 rows beyond the tables dropped"), std::string::npos);

  // A message with neither header keeps its id; its moment is now minus its age.
  const TDateTime before = vcl::Now();
  // The fields are sender id, message id, raw text, age in seconds, login and name.
  ASSERT_TRUE(f_->Interpreter_LoadChatMsg(Lines({Line({"1003", "55", "414243", "3600", "john", "John Smith"})})));
  ASSERT_EQ(f_->UnreadCount, 1);
  const TUnreadMessage& m = f_->UnreadMessages[0];
  EXPECT_EQ(m.MessageId, 55);
  EXPECT_EQ(m.SenderLogin, "john");
  EXPECT_EQ(m.SenderName, u"John Smith");
  EXPECT_EQ(m.RawText, "414243");
  // An age of 3600 s is one hour, so Received is one hour before now, to within two seconds.
  EXPECT_NEAR(m.Received, before - 3600.0 / 86400, 2.0 / 86400);
  // A message row of five fields is refused.
  EXPECT_FALSE(f_->Interpreter_LoadChatMsg(Lines({Line({"1003", "56", "41", "1", "john"})})));
  vcl::TStringList hundred;
  // kUnreadMessageLimit + 3 rows are offered, and the count stops at the limit.
  for (int i = 0; i < kUnreadMessageLimit + 3; ++i) hundred.Add(Line({"1003", std::to_string(100 + i), "41", "1", "j", "J"}));
  ASSERT_TRUE(f_->Interpreter_LoadChatMsg(hundred));
  EXPECT_EQ(f_->UnreadCount, kUnreadMessageLimit);
}

}  // namespace
