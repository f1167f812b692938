// The learning and conversation history files: record bytes, reading past damage, rows,
// deletion, the one-hour chat rule.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <limits>

#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "support/DataFileBytes.h"
#include "support/FileSizeCap.h"
#include "support/TempDir.h"

namespace {

using testsupport::Double;
using testsupport::Int32;
using testsupport::ReadFileBytes;
using testsupport::WideField;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

// Every record the tests build by hand begins with these four bytes. Comparing whole files against
// records built this way also checks that the writer puts the marker first, before the numeric
// fields.
const std::string kMarker("\x00\x00\x80\x3F", 4);


// Each test gets a fresh temporary directory with an ARCHIVE subfolder where the history tools
// write. It also gets a reporter that collects, in order, every error key the tools ask to show.
class History : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Without this folder an Append cannot open its file and reports ERR#TOOLSHISTORY_OPENFILE, as
    // the failure test shows with a folder that does not exist.
    fs::create_directories(tmp_.path() / "ARCHIVE");
  }
  // The tools get the folder with a trailing separator. The tests that pass the temp root the same
  // way then find question.lst or history.lst directly under that root.
  WideString Folder() { return vcl::Utf8ToWide((tmp_.path() / "ARCHIVE").string() + "/"); }
  fs::path File(const char* name) { return tmp_.path() / "ARCHIVE" / name; }

  // Filled by the reporter, one entry per key shown. Tests clear it between steps and compare it
  // with the single key they expect.
  std::vector<AnsiString> shown;
  TIOTools::Reporter reporter = [this](const AnsiString& key) { shown.push_back(key); };
  // 2024-03-01 10:00 as a TDateTime, counted in days. An offset of 0.25 is six hours, 0.5 is
  // twelve hours and 1 is a whole day later.
  const TDateTime t0 = vcl::EncodeDate(2024, 3, 1) + vcl::EncodeTime(10, 0, 0);
};

// ---------------------------------------------------------------- question.lst

TEST_F(History, QuestionRecordIsTwentySevenBytesForAbc) {
  THistoryQTools h(Folder(), reporter);
  ASSERT_TRUE(h.Append(1, 1, u"abc", t0));
  const std::string bytes = ReadFileBytes(File("question.lst"));
  const std::string expected = kMarker + Int32(1) + Int32(1) + Double(t0) + WideField("abc");
  // The four-byte marker plus two Int32 fields, the Double date and the length-carrying text field
  // for "abc" must add up to 27. This checks the helpers before the file is compared with them.
  ASSERT_EQ(expected.size(), 27u);
  EXPECT_EQ(bytes, expected);
  // Append leaves Changed set, and no error was reported.
  EXPECT_TRUE(h.Changed);
  EXPECT_TRUE(shown.empty());
}

TEST_F(History, QuestionRowsAreNewestFirstWithTheirColumns) {
  THistoryQTools h(Folder(), reporter);
  THistoryQTools::TRows rows;
  // With no file yet, LoadList succeeds with no rows, but it does not clear Changed. Only a load
  // that read a file clears it.
  ASSERT_TRUE(h.LoadList(rows));  // no file yet
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(h.Changed);

  ASSERT_TRUE(h.Append(1, 1, u"alma", t0));
  ASSERT_TRUE(h.Append(7, 0, u"körte", t0 + 0.25));
  ASSERT_TRUE(h.Append(11, 5, u"szilva", t0 + 0.5));
  // The arguments of Append are mode, state, text and time. ModeCaption supplies the caption for a
  // mode number, but mode 11 still gets an empty caption below.
  h.ModeCaption = [](int32_t mode) { return u"mód " + vcl::IntToWide(mode); };
  ASSERT_TRUE(h.LoadList(rows));
  EXPECT_FALSE(h.Changed);
  // Rows come newest first in file order. NUMBER counts records from the oldest, so szilva,
  // written third, is number 2 and alma is 0. ImageIndex follows the state: state 1 gives 1, state
  // 0 gives 0, and state 5 gives -1.
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    int32_t number, image;
    const char16_t* text;
    const char16_t* caption;
    const char16_t* mode;
    TDateTime time;
  } expect[] = {{2, -1, u"szilva", u"", u"11", t0 + 0.5},
                {1, 0, u"körte", u"mód 7", u"7", t0 + 0.25},
                {0, 1, u"alma", u"mód 1", u"1", t0}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& row = rows[i];
    // The row caption stays empty. Every shown value sits in SubItems, indexed by the column
    // constants.
    EXPECT_TRUE(row.Caption.empty());
    EXPECT_EQ(row.ImageIndex, expect[i].image);
    ASSERT_EQ(row.SubItems.size(), static_cast<size_t>(THistoryQTools::ColumnCount));
    EXPECT_EQ(row.SubItems[THistoryQTools::WSTR], expect[i].text);
    EXPECT_EQ(row.SubItems[THistoryQTools::WHISTORYTYPE], expect[i].caption);
    EXPECT_EQ(row.SubItems[THistoryQTools::HISTORYTYPE], expect[i].mode);
    EXPECT_EQ(row.SubItems[THistoryQTools::NUMBER], vcl::IntToWide(expect[i].number));
    EXPECT_EQ(row.SubItems[THistoryQTools::DT], vcl::AnsiToWide(vcl::DateTimeToStr(expect[i].time)));
    EXPECT_EQ(row.Value.Time, expect[i].time);
  }
  // 2024-03-01 is day 45352; 10:00 is 5/12 of a day, 22:00 is 11/12.
  EXPECT_EQ(rows[2].SubItems[THistoryQTools::DTFLOAT], u"45352,4166666667");
  // Traced: t0 + 0.5 is 22:00, so 45352 + 11/12 gives 45352,9166666667. The value is written with
  // a decimal comma and ten decimals.
  EXPECT_EQ(rows[0].SubItems[THistoryQTools::DTFLOAT], u"45352,9166666667");
  EXPECT_EQ(rows[2].SubItems[THistoryQTools::DT], u"2024.03.01. 10:00:00");

  // Without the launcher's captions, the default ones.
  h.ModeCaption = nullptr;
  // With ModeCaption cleared, the reload falls back to the built-in caption, so mode 7 reads
  // "Betűzés".
  ASSERT_TRUE(h.LoadList(rows));
  EXPECT_EQ(rows[1].SubItems[THistoryQTools::WHISTORYTYPE], u"Betűzés");
}

TEST_F(History, DamagedQuestionFileIsReadUpToTheDamage) {
  const std::string a = kMarker + Int32(1) + Int32(1) + Double(t0) + WideField("egy");
  const std::string b = kMarker + Int32(2) + Int32(0) + Double(t0 + 1) + WideField("kettő");
  const std::string c = kMarker + Int32(4) + Int32(1) + Double(t0 + 2) + WideField("három");
  // Carries a length of 20000 followed by 20000 bytes. Unlike a bad date, this stops reading
  // altogether, so record b after it is lost and only "egy" remains.
  const std::string tooLong = kMarker + Int32(1) + Int32(1) + Double(t0) + Int32(20000) + std::string(20000, 'x');
  // Builds a whole, well-formed record whose only fault is the date given, so each date case tests
  // date checking alone.
  const auto Dated = [](double time) { return kMarker + Int32(3) + Int32(1) + Double(time) + WideField("rossz"); };
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::u16string> texts;  // newest first
  } cases[] = {
      {"junk before whole records", "\x01\x02\x03\x04" + a + b, {u"kettő", u"egy"}},
      {"cut inside the last record", a + b + c.substr(0, c.size() - 3), {u"kettő", u"egy"}},
      {"cut inside the marker", a + kMarker.substr(0, 2), {u"egy"}},
      {"text longer than allowed", a + tooLong + b, {u"egy"}},
      {"empty file", "", {}},
      // Dates no calendar holds: the record is skipped, the next marker read.
      {"date not a number", a + Dated(std::numeric_limits<double>::quiet_NaN()) + b, {u"kettő", u"egy"}},
      {"date of the smallest integer", a + Dated(-1e300) + b, {u"kettő", u"egy"}},
      {"date past the year 9999", a + Dated(2958466.0) + b, {u"kettő", u"egy"}},
      {"date before the year 1", a + Dated(-693594.0) + b, {u"kettő", u"egy"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    WriteFileBytes(File("question.lst"), k.bytes);
    // A new tool for each case, so nothing read in the previous case is carried over.
    THistoryQTools h(Folder(), reporter);
    THistoryQTools::TRows rows;
    ASSERT_TRUE(h.LoadList(rows));
    std::vector<std::u16string> texts;
    for (const auto& r : rows) texts.push_back(r.Value.Text);
    EXPECT_EQ(texts, k.texts);
    // Even a load that stopped at damage counts as a completed read and clears Changed.
    EXPECT_FALSE(h.Changed);
  }
  EXPECT_TRUE(shown.empty()) << "reading stops silently";
}

// The same cut-off rule is checked for both files. Each entry pairs an append of one text with a
// reader that returns the texts newest first.
TEST_F(History, AFailedAppendIsCutOffSoThatLaterRecordsRead) {
  THistoryQTools questions(Folder(), reporter);
  THistoryTools conversations(Folder(), reporter);
  const struct {
    const char* file;
    std::function<bool(const char16_t*)> append;
    std::function<std::vector<std::u16string>()> texts;  // newest first
  } files[] = {
      {"question.lst", [&](const char16_t* text) { return questions.Append(1, 1, text, t0); },
       [&] {
         THistoryQTools::TRows rows;
         questions.LoadList(rows);
         std::vector<std::u16string> texts;
         for (const auto& r : rows) texts.push_back(r.Value.Text);
         return texts;
       }},
      {"history.lst", [&](const char16_t* text) { return conversations.AddFileSent(7, u"Éva", "eva", text, t0); },
       [&] {
         THistoryTools::TRows rows;
         conversations.LoadList(rows);
         std::vector<std::u16string> texts;
         for (const auto& r : rows) texts.push_back(r.Value.Text);
         return texts;
       }},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    // Cleared for each file so the single write error expected below belongs to that file alone.
    shown.clear();
    ASSERT_TRUE(f.append(u"első"));
    const std::string before = ReadFileBytes(File(f.file));
    {
      // The disk is full a few bytes into the next record.
      testsupport::FileSizeCap cap(before.size() + 10);
      EXPECT_FALSE(f.append(u"elveszett"));
    }
    // The failure is reported exactly once, and the file is back to its earlier bytes: the partial
    // record has been cut away.
    EXPECT_EQ(shown, std::vector<AnsiString>{"ERR#TOOLSIO_WRITE"});
    EXPECT_EQ(ReadFileBytes(File(f.file)), before);
    // Appending after the cut works, and reading gives the new record directly after "első".
    ASSERT_TRUE(f.append(u"harmadik"));
    EXPECT_EQ(f.texts(), (std::vector<std::u16string>{u"harmadik", u"első"}));
  }
}

TEST_F(History, DeletingSelectedQuestionRowsRewritesTheOthersFromTheirRecords) {
  THistoryQTools h(Folder(), reporter);
  ASSERT_TRUE(h.Append(1, 1, u"A", t0));
  ASSERT_TRUE(h.Append(2, 0, u"B", t0 + 1));
  // C is dated earlier than B but written after it. The rows follow file order, not date order,
  // which makes B the middle row.
  ASSERT_TRUE(h.Append(9, 1, u"C", t0 + 1.0 / 3));
  // The same file without B, as appending would make it.
  THistoryQTools other(vcl::Utf8ToWide(tmp_.path().string() + "/"), reporter);
  ASSERT_TRUE(other.Append(1, 1, u"A", t0));
  ASSERT_TRUE(other.Append(9, 1, u"C", t0 + 1.0 / 3));
  const std::string withoutB = ReadFileBytes(tmp_.path() / "question.lst");

  THistoryQTools::TRows rows;
  ASSERT_TRUE(h.LoadList(rows));
  // Nothing selected: nothing changes.
  const std::string before = ReadFileBytes(File("question.lst"));
  // With no row selected, DeleteSelected reports success and leaves the file and the rows
  // untouched.
  EXPECT_TRUE(h.DeleteSelected(rows));
  EXPECT_EQ(ReadFileBytes(File("question.lst")), before);
  EXPECT_EQ(rows.size(), 3u);

  // The shown texts do not matter: a rewrite takes the values read.
  for (auto& row : rows) row.SubItems[THistoryQTools::DTFLOAT] = u"0,5";
  rows[1].Selected = true;  // B
  ASSERT_TRUE(h.DeleteSelected(rows));
  EXPECT_EQ(ReadFileBytes(File("question.lst")), withoutB);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Value.Text, u"C");
  // The remaining rows are not renumbered, so C keeps number 2 until the next LoadList.
  EXPECT_EQ(rows[0].Number, 2) << "rows keep their numbers until the next load";
  EXPECT_TRUE(h.Changed);

  for (auto& row : rows) row.Selected = true;
  // Deleting every row removes the file instead of leaving an empty one.
  ASSERT_TRUE(h.DeleteSelected(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(fs::exists(File("question.lst")));
  EXPECT_TRUE(shown.empty());
}

TEST_F(History, FailuresAreShownOnceAndCleared) {
  // No archive folder: the file cannot be opened for appending.
  THistoryQTools missing(vcl::Utf8ToWide((tmp_.path() / "nincs").string() + "/"), reporter);
  // The folder "nincs" does not exist, so opening for appending fails.
  EXPECT_FALSE(missing.Append(1, 1, u"x", t0));
  EXPECT_EQ(shown, (std::vector<AnsiString>{"ERR#TOOLSHISTORY_OPENFILE"}));
  // Once the key has been shown, LastError is emptied, so the same failure is not shown again
  // later.
  EXPECT_TRUE(missing.LastError.empty());

  // A folder in the file's place cannot be deleted; the list shows what is there.
  shown.clear();
  // A directory with a child sits where question.lst should be, so deleting the file fails.
  fs::create_directories(File("question.lst") / "foglalt");
  THistoryQTools h(Folder(), reporter);
  EXPECT_FALSE(h.DeleteHistoryFile());
  EXPECT_EQ(shown, (std::vector<AnsiString>{"ERR#TOOLSHISTORY_DELETEFILE"}));
  // One default row, selected. Deleting it needs a rewrite or a delete of the file; both fail on
  // the directory, and the list is then reloaded from a path that holds no records.
  THistoryQTools::TRows rows(1);
  rows[0].Selected = true;
  shown.clear();
  EXPECT_FALSE(h.DeleteSelected(rows));
  EXPECT_EQ(shown, (std::vector<AnsiString>{"ERR#TOOLSHISTORY_DELETEFILE"}));
  EXPECT_TRUE(rows.empty()) << "reloaded from the file";
}

// ---------------------------------------------------------------- history.lst

TEST_F(History, ConversationRecordFollowsTheFieldOrder) {
  THistoryTools h(Folder(), reporter);
  ASSERT_TRUE(h.AddFileSent(42, u"Nagy Éva", "eva01", u"/home/a/kép 1.png", t0));
  // Field order: marker, type 6 for a sent file, date, user id 42, real name, the narrow login id
  // as a length (5 for "eva01") followed by its bytes, then the wide text.
  const std::string expected = kMarker + Int32(6) + Double(t0) + Int32(42) + WideField("Nagy Éva") + Int32(5) +
                               "eva01" + WideField("/home/a/kép 1.png");
  EXPECT_EQ(ReadFileBytes(File("history.lst")), expected);
}

TEST_F(History, ConversationRecordWithADateNoCalendarHoldsIsSkipped) {
  const auto record = [](double time, const char* text) {
    return kMarker + Int32(6) + Double(time) + Int32(42) + WideField("Éva") + Int32(3) + "eva" + WideField(text);
  };
  // 1e300, like NaN and -1e300, is outside any calendar. The middle record is skipped while both
  // neighbours are still read.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300}) {
    SCOPED_TRACE(bad);
    WriteFileBytes(File("history.lst"), record(t0, "egy") + record(bad, "rossz") + record(t0 + 1, "kettő"));
    THistoryTools h(Folder(), reporter);
    THistoryTools::TRows rows;
    ASSERT_TRUE(h.LoadList(rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Value.Text, u"kettő");
    EXPECT_EQ(rows[1].Value.Text, u"egy");
  }
}

TEST_F(History, ChatWritesOneRecordAPartnerAndHour) {
  // One minute as a fraction of a day (1/1440).
  const TDateTime minute = 1.0 / 1440;
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, TDateTime>> messages;
    size_t records;
  } cases[] = {
      {"10:00 and 10:59 one record, 11:01 a second", {{7, t0}, {7, t0 + 59 * minute}, {7, t0 + 61 * minute}}, 2},
      {"partners 7, 8, 7 within a minute", {{7, t0}, {8, t0 + 0.5 * minute}, {7, t0 + minute}}, 3},
      {"exactly one hour later is within the hour", {{7, t0}, {7, t0 + 1.0 / 24}}, 1},
      {"an earlier time is within the hour", {{7, t0}, {7, t0 - 1}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a missing file, so the row count is that case's records alone.
    fs::remove(File("history.lst"));
    THistoryTools h(Folder(), reporter);
    for (const auto& [partner, time] : c.messages) EXPECT_TRUE(h.AddChat(partner, u"", "p", u"szia", time));
    THistoryTools::TRows rows;
    ASSERT_TRUE(h.LoadList(rows));
    EXPECT_EQ(rows.size(), c.records);
  }
}

TEST_F(History, ChatTextIsCutFilePathsAreNot) {
  THistoryTools h(Folder(), reporter);
  const WideString forty = u"0123456789012345678901234567890123456789";
  WideString path = u"/";
  while (path.size() < 200) path += u"könyvtár/";
  // A character that takes two units is not cut in half.
  const WideString emoji = WideString(31, u'x') + u"\U0001F600" + u"yy";
  ASSERT_TRUE(h.AddChat(1, u"", "a", forty, t0));
  ASSERT_TRUE(h.AddFileReceived(1, u"", "a", path, t0));
  ASSERT_TRUE(h.AddChat(2, u"", "b", emoji, t0));
  ASSERT_TRUE(h.AddIncomingCall(3, u"", "c", false, t0));
  THistoryTools::TRows rows;
  ASSERT_TRUE(h.LoadList(rows));
  ASSERT_EQ(rows.size(), 4u);
  // Rows are newest first among records with the same time, so the first chat is last. Its forty
  // characters are cut to 32.
  EXPECT_EQ(rows[3].Value.Text, forty.substr(0, 32));
  // A received file's path of over 200 units is stored whole.
  EXPECT_EQ(rows[2].Value.Text, path);
  EXPECT_EQ(rows[1].Value.Text, WideString(31, u'x'));
  // A call carries no text.
  EXPECT_EQ(rows[0].Value.Text, u"");
  EXPECT_EQ(rows[0].ImageIndex, 1);  // type 2, refused call
}

TEST_F(History, ConversationRowsNameThePartner) {
  THistoryTools h(Folder(), reporter);
  ASSERT_TRUE(h.AddOutgoingCall(12, u"Anna", "anna01", t0));
  ASSERT_TRUE(h.AddIncomingCall(13, u"", "bela", true, t0 + 0.5));
  // A record written through Append directly gets no image; it shows up as the newest row with
  // ImageIndex -1.
  ASSERT_TRUE(h.Append(9, 14, t0, u"", "x", u""));
  THistoryTools::TRows rows;
  ASSERT_TRUE(h.LoadList(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].ImageIndex, -1);
  // With no real name, the partner column shows the login id alone. Otherwise it shows the real
  // name with the id in parentheses.
  EXPECT_EQ(rows[1].SubItems[THistoryTools::PARTNER], u"bela");
  // An accepted incoming call gets image 0 and an outgoing call gets image 2, while a refused call
  // gets image 1 in the chat-cut test.
  EXPECT_EQ(rows[1].ImageIndex, 0);
  EXPECT_EQ(rows[2].SubItems[THistoryTools::PARTNER], u"Anna (anna01)");
  EXPECT_EQ(rows[2].ImageIndex, 2);
  EXPECT_EQ(rows[2].SubItems[THistoryTools::USERID], u"12");
  EXPECT_EQ(rows[2].SubItems[THistoryTools::ZORVNAME], u"anna01");
  EXPECT_EQ(rows[2].SubItems[THistoryTools::REALNAME], u"Anna");
  // DTINT is the whole day number of the date: 45352 for 2024-03-01.
  EXPECT_EQ(rows[2].SubItems[THistoryTools::DTINT], u"45352");
  EXPECT_EQ(rows[2].SubItems[THistoryTools::NUMBER], u"0");
}

TEST_F(History, DeletingConversationRowsKeepsTypesAndOrder) {
  THistoryTools h(Folder(), reporter);
  ASSERT_TRUE(h.AddIncomingCall(1, u"Egy", "egy", true, t0));
  ASSERT_TRUE(h.AddChat(2, u"Kettő", "ketto", u"helló", t0 + 0.1));
  ASSERT_TRUE(h.AddFileReceived(3, u"Három", "harom", u"/tmp/f.txt", t0 + 0.2));
  THistoryTools expected(vcl::Utf8ToWide(tmp_.path().string() + "/"), reporter);
  ASSERT_TRUE(expected.AddIncomingCall(1, u"Egy", "egy", true, t0));
  ASSERT_TRUE(expected.AddFileReceived(3, u"Három", "harom", u"/tmp/f.txt", t0 + 0.2));

  THistoryTools::TRows rows;
  ASSERT_TRUE(h.LoadList(rows));
  rows[1].Selected = true;
  ASSERT_TRUE(h.DeleteSelected(rows));
  // Removing the middle chat leaves bytes identical to appending only the call and the file
  // received. Record types and order survive the rewrite.
  EXPECT_EQ(ReadFileBytes(File("history.lst")), ReadFileBytes(tmp_.path() / "history.lst"));
  for (auto& r : rows) r.Selected = true;
  ASSERT_TRUE(h.DeleteSelected(rows));
  EXPECT_FALSE(fs::exists(File("history.lst")));
}

}  // namespace
