// Chat rendering: messages appended to a rich edit with their headers, runs, colours and sizes,
// a day of the archive, the learning history, the pending list in virtual time; smileys turned
// into tokens and back, inserted at the caret, and tokens that are not smileys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/conversation/ChatTools.h"
#include "client/conversation/RichSmileTools.h"
#include "client/drills/history/HistoryTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TestHooks.h"
#include "support/DataFileBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vcl::TColor;

// These are the expected run colours, compared numerically with what the renderer writes.
constexpr TColor kOwn = 9273882, kPartner = 734169, kText = 3881787, kSeparator = 7976923;
constexpr int32_t kEva = 42;

std::string Utf8(const WideString& w) { return vcl::WideToUtf8(w); }
WideString W(const std::string& utf8) { return vcl::Utf8ToWide(utf8); }

// The fields are laid out in the archive file's order: id, direction, sent, delivered, seen and
// text. In these tests −1 renders under the own name and 1 under the partner's.
std::string ArchiveRecord(int32_t id, int32_t direction, double sent, double delivered, double seen,
                          const std::string& utf8) {
  using namespace testsupport;
  return Int32(id) + Int32(direction) + Double(sent) + Double(delivered) + Double(seen) + WideField(utf8);
}

// Ids are unique within the process: every test starts from a service time of its own.
int32_t NextServiceTime() {
  // Each call returns 100000 more than the last, starting at 1700100000. Every fixture instance
  // therefore gets its own service time.
  static int32_t next = 1700000000;
  return next += 100000;
}

// A run as "text|colour|points".
std::string RunText(const vcl::TCustomRichEdit::TRun& r) {
  // Both overloads produce the same "text|colour|points" form, so actual runs and expected runs
  // compare as strings.
  return Utf8(r.Text) + "|" + std::to_string(r.Color) + "|" + std::to_string(r.Size);
}
std::string RunText(const WideString& text, TColor color, int points) {
  return Utf8(text) + "|" + std::to_string(color) + "|" + std::to_string(points);
}

class ChatRender : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The arguments live in statics, so they stay valid after SetUp returns.
    static int argc = 1;
    static char name[] = "zorv-chat-render-test";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    form_ = std::make_unique<vcl::TForm>(nullptr);
    form_->SetClientWidth(460);
    form_->SetClientHeight(240);
    form_->Font()->SetName("Tahoma");
    form_->Font()->SetHeight(-11);
    list_ = new vcl::TTntListView(form_.get());
    list_->SetParent(form_.get());
    // The list and the edit start at the same top. ShowPending then moves the edit below the list
    // as rows appear.
    list_->SetBounds(2, 2, 456, 16);
    list_->SetShowColumnHeaders(false);
    // Only the first column is visible. The two zero-width columns hold a row's message id and a
    // flag as subitems.
    for (int width : {450, 0, 0}) list_->AddColumn()->SetWidth(width);
    edit_ = new vcl::TTntRichEdit(form_.get());
    edit_->SetParent(form_.get());
    edit_->SetBounds(2, 2, 456, 234);
    edit_->SetReadOnly(true);
    edit_->SetColor(kChatBackground);

    // The archive folder must exist before the tools are built. The chat archive goes in its CHAT
    // subfolder.
    fs::create_directories(tmp_.path() / "ARCHIVE" / "CHAT");
    history_ = std::make_unique<THistoryTools>(W((tmp_.path() / "ARCHIVE").string() + "/"));
    chat_ = Make();
  }
  void TearDown() override {
    chat_.reset();
    form_.reset();
    app_.reset();
  }

  std::unique_ptr<TChatTools> Make() {
    // The translator wraps each key in angle brackets, so the tests see which message key was
    // chosen.
    auto chat = std::make_unique<TChatTools>(W((tmp_.path() / "ARCHIVE" / "CHAT").string() + "/"), "anna01",
                                             u"Kiss Anna", static_cast<int32_t>(GetTickCount()), serviceTime_,
                                             nullptr, [](const AnsiString& key) { return u"<" + vcl::AnsiToWide(key) + u">"; });
    // Rendered messages are written to this history. The history test reads them back.
    chat->History = history_.get();
    return chat;
  }
  void WriteArchive(int32_t partner, const std::string& bytes) {
    // The file name comes from the partner's file stem plus ".cht", the name the chat tools read.
    // An ASSERT here returns only from this helper.
    std::FILE* f = std::fopen((tmp_.path() / "ARCHIVE" / "CHAT" / (TChatTools::PartnerFileStem(partner) + ".cht")).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // This reads the edit's plain lines as UTF-8. Pictures are not shown in them.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < edit_->Lines()->Count(); ++i) lines.push_back(Utf8(edit_->Lines()->Get(i)));
    return lines;
  }
  std::vector<std::string> Runs(int line) const {
    std::vector<std::string> runs;
    for (const auto& r : edit_->LineRuns(line)) runs.push_back(RunText(r));
    return runs;
  }
  // These use the same time and date formats that the renderer writes into headers and lines.
  static std::string Time(TDateTime t) { return vcl::TimeToStr(t); }
  static std::string Date(TDateTime t) { return vcl::DateToStr(t); }

  // The clock is virtual. Advance moves Now, so every timestamp below can be predicted.
  vcl::ScopedVirtualClock clock_;
  int32_t serviceTime_ = NextServiceTime();
  std::unique_ptr<vcl::TApplication> app_;
  std::unique_ptr<vcl::TForm> form_;
  vcl::TTntListView* list_ = nullptr;
  vcl::TTntRichEdit* edit_ = nullptr;
  std::unique_ptr<THistoryTools> history_;
  std::unique_ptr<TChatTools> chat_;
};

// Each separator line between blocks from different senders is 170 dashes.
const std::string kLine(170, '-');

// ---------------------------------------------------------------- rendering

TEST_F(ChatRender, MessagesOfOneSenderAndDayShareAHeaderAndARepliesGetsASeparator) {
  const TDateTime today = std::trunc(vcl::Now());
  // The archive is still empty, so showing today adds no lines.
  chat_->ShowDay(edit_, kEva, false, u"Nagy Éva", "eva77", today);
  EXPECT_TRUE(Lines().empty());
  std::vector<std::string> times;
  // Three sent messages one second apart share a single own header. Each line starts with its
  // time.
  for (const char16_t* text : {u"egy", u"kettő", u"három"}) {
    clock_->Advance(1000);
    times.push_back(Time(vcl::Now()));
    chat_->RenderSent(edit_, kEva, "eva77", u"Nagy Éva", text);
  }
  clock_->Advance(1000);
  // The partner's reply starts a new block: a separator line, the partner's header, then the line.
  chat_->RenderMessage(edit_, kEva, vcl::Now(), u"Szia!", u"Nagy Éva", "eva77");
  const std::string replied = Time(vcl::Now());

  EXPECT_EQ(Lines(), (std::vector<std::string>{"Kiss Anna", times[0] + " egy", times[1] + " kettő",
                                               times[2] + " három", kLine, "Nagy Éva", replied + " Szia!"}));
  // The header is 8 points in the sender's colour. The time prefix is 7 points in the sender's
  // colour. The text is 8 points in the text colour. The separator is 4 points.
  EXPECT_EQ(Runs(0), (std::vector<std::string>{RunText(u"Kiss Anna", kOwn, 8)}));
  EXPECT_EQ(Runs(1), (std::vector<std::string>{RunText(W(times[0] + " "), kOwn, 7), RunText(u"egy", kText, 8)}));
  EXPECT_EQ(Runs(4), (std::vector<std::string>{RunText(W(kLine), kSeparator, 4)}));
  EXPECT_EQ(Runs(5), (std::vector<std::string>{RunText(u"Nagy Éva", kPartner, 8)}));
  EXPECT_EQ(Runs(6), (std::vector<std::string>{RunText(W(replied + " "), kPartner, 7), RunText(u"Szia!", kText, 8)}));
  EXPECT_FALSE(chat_->LastMine);
  EXPECT_EQ(chat_->LastDay, today);
}

// A message from yesterday gets a header with its date in brackets, written as a second, 7-point
// run. Today's message after it gets a header without a date.
TEST_F(ChatRender, AnEarlierDayShowsItsDateAndAMissedCallOnlyThePartnerSees) {
  const TDateTime now = vcl::Now(), today = std::trunc(now);
  chat_->ShowDay(edit_, kEva, false, u"", "eva77", today);
  // No full name: the user name stands for the partner.
  chat_->RenderMessage(edit_, kEva, now - 1, u"tegnapi", u"", "eva77");
  // The partner's call notice is shown as the MSG#CHATMSG_CALL text. The own notice on the next
  // line is not shown at all.
  chat_->RenderMessage(edit_, kEva, now, u"$$$CALL$$$", u"", "eva77");
  chat_->RenderSent(edit_, kEva, "eva77", u"", u"$$$CALL$$$");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"eva77 [" + Date(now - 1) + "]", Time(now - 1) + " tegnapi", kLine,
                                               "eva77", Time(now) + " <MSG#CHATMSG_CALL>"}));
  EXPECT_EQ(Runs(0), (std::vector<std::string>{RunText(u"eva77", kPartner, 8),
                                               RunText(W(" [" + Date(now - 1) + "]"), kPartner, 7)}));
  // The hidden own notice changed nothing of the run.
  EXPECT_FALSE(chat_->LastMine);
}

TEST_F(ChatRender, ADayOfTheArchiveIsRenderedWithOrWithoutKeepingTheLiveRun) {
  const TDateTime day = std::trunc(vcl::Now()) - 3;
  // The records are rendered in file order and not sorted by time. A partner message belongs to
  // the day it was seen, but its header date comes from when it was sent. Record 2, sent at day −
  // 0.01 and seen at day + 0.001, is therefore shown on the day under the previous date. Record 6,
  // seen at day + 1.3, waits for the next day. Own call notices (record 3) are not shown.
  WriteArchive(kEva, ArchiveRecord(1, -1, day + 0.40, day + 0.41, 0, "reggel") +
                         ArchiveRecord(2, 1, day - 0.01, 0, day + 0.001, "éjfél előtt") +  // seen on the day
                         ArchiveRecord(3, -1, day + 0.5, 0, 0, "$$$CALL$$$") +
                         ArchiveRecord(4, 1, day + 0.6, 0, day + 0.6, "$$$CALL$$$") +
                         ArchiveRecord(5, -1, day + 1.2, 0, 0, "másnap") +
                         ArchiveRecord(6, 1, day + 0.3, 0, day + 1.3, "másnap látta"));
  // These values are set beforehand so that restore = true can be seen to bring them back
  // unchanged.
  chat_->BaseDay = 11;
  chat_->LastDay = 12;
  chat_->LastMine = true;
  chat_->ShowDay(edit_, kEva, true, u"Nagy Éva", "eva77", day + 0.75);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Kiss Anna", Time(day + 0.40) + " reggel", kLine,
                                               "Nagy Éva [" + Date(day - 1) + "]", Time(day - 0.01) + " éjfél előtt",
                                               kLine, "Nagy Éva", Time(day + 0.6) + " <MSG#CHATMSG_CALL>"}));
  EXPECT_EQ(chat_->BaseDay, 11);
  EXPECT_EQ(chat_->LastDay, 12);
  EXPECT_TRUE(chat_->LastMine);
  EXPECT_FALSE(chat_->Rendering);

  // Without restore the day becomes the live chat's run, and a new message continues it.
  chat_->ShowDay(edit_, kEva, false, u"Nagy Éva", "eva77", day + 1);
  // Without restore, BaseDay becomes the shown day. LastDay becomes the day record 6 was sent, and
  // LastMine becomes false because the partner wrote last.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Kiss Anna", Time(day + 1.2) + " másnap", kLine,
                                               "Nagy Éva [" + Date(day) + "]", Time(day + 0.3) + " másnap látta"}));
  EXPECT_EQ(chat_->BaseDay, day + 1);
  EXPECT_EQ(chat_->LastDay, day);
  EXPECT_FALSE(chat_->LastMine);
}

TEST_F(ChatRender, RenderedMessagesGoToTheLearningHistoryWithoutSmileys) {
  chat_->RenderSent(edit_, kEva, "eva77", u"Nagy Éva", u"szia :::0:::!");
  // Smiley tokens are removed before writing to the history, which leaves "szia !" and "hello".
  chat_->RenderMessage(edit_, 43, vcl::Now() - 0.5, u":::14:::hello:::3:::", u"Kovács Béla", "bela");
  THistoryTools::TRows rows;
  ASSERT_TRUE(history_->LoadList(rows));
  ASSERT_EQ(rows.size(), 2u);
  // The list reads newest first.
  if (rows[0].Value.Partner != kEva) std::swap(rows[0], rows[1]);
  // The history rows are matched to messages by partner, since the newest row comes first.
  const TConversationRecord& sent = rows[0].Value;
  EXPECT_EQ(sent.Type, THistoryTools::Chat);
  EXPECT_EQ(sent.Partner, kEva);
  EXPECT_EQ(sent.FullName, u"Nagy Éva");
  EXPECT_EQ(sent.UserName, "eva77");
  EXPECT_EQ(sent.Text, u"szia !");
  EXPECT_EQ(rows[1].Value.Text, u"hello");
  // Recorded when shown, not when sent.
  EXPECT_EQ(rows[1].Value.Time, vcl::Now());
  // The edit itself still holds the tokens. Only the history text loses them.
  EXPECT_EQ(edit_->Lines()->Get(1), W(Time(vcl::Now()) + " szia :::0:::!"));
}

// ---------------------------------------------------------------- pending list

TEST_F(ChatRender, PendingMessagesAreListedFromFifteenSecondsUntilReadOrWithdrawn) {
  // A row's caption is the status key, the date and time of queuing, and the text without smiley
  // tokens.
  auto row = [&](int i) { return Utf8(list_->Item(i)->Caption()); };
  ASSERT_TRUE(chat_->Enqueue(kEva, "NORMAL", u"első :::2:::"));
  const int32_t first = chat_->Queue.back().MsgId;
  const TDateTime sent = chat_->Queue.back().Queued;
  const std::string when = vcl::DateTimeToStr(sent);
  // At 10 s the message is not yet listed. The list stays hidden at height 0 and the edit keeps
  // its bounds.
  clock_->Advance(10000);
  chat_->ShowPending(list_, edit_, kEva);
  EXPECT_EQ(list_->ItemCount(), 0);
  EXPECT_FALSE(list_->Visible());
  EXPECT_EQ(list_->Height(), 0);
  EXPECT_EQ(edit_->Top(), 2);
  EXPECT_EQ(edit_->Height(), 234);

  clock_->Advance(5000);
  chat_->ShowPending(list_, edit_, kEva);
  ASSERT_EQ(list_->ItemCount(), 1);
  // At 15 s it is listed. The token is removed, which leaves the trailing space.
  EXPECT_EQ(row(0), "<MSG#CHATMSG_QUEUE> " + when + ": első ");
  EXPECT_EQ(list_->Item(0)->SubItems()->Get(0), vcl::IntToWide(first));
  EXPECT_EQ(list_->Item(0)->SubItems()->Get(1), u"0");
  EXPECT_TRUE(list_->Visible());
  EXPECT_EQ(list_->Height(), 16);
  // The list grows by 14 pixels per row plus 2: one row is 16. The edit starts 2 pixels below the
  // list and keeps its bottom at 236, so it gets 20 and 216.
  EXPECT_EQ(edit_->Top(), 20);
  EXPECT_EQ(edit_->Height(), 216);

  ASSERT_TRUE(chat_->MarkDelivered(first));
  vcl::TListItem* same = list_->Item(0);
  // Delivery changes the key to UNREAD in the same list item.
  chat_->ShowPending(list_, edit_, kEva);
  ASSERT_EQ(list_->ItemCount(), 1);
  EXPECT_EQ(list_->Item(0), same) << "the row is updated, not added again";
  EXPECT_EQ(row(0), "<MSG#CHATMSG_UNREAD> " + when + ": első ");

  // Two more, one of them the missed-call notice: three rows.
  for (const char16_t* text : {u"második", u"$$$CALL$$$"}) {
    clock_->Advance(1000);
    ASSERT_TRUE(chat_->Enqueue(kEva, "NORMAL", text));
  }
  // The delivered message has left Queue, so Queue[0] is "második". Otherwise the count after the
  // reads below would be 2.
  const int32_t second = chat_->Queue[0].MsgId;
  // Another 15 s makes the call notice, the youngest, old enough to be listed. Three rows give 44,
  // 48 and 188 by the same sums.
  clock_->Advance(15000);
  chat_->ShowPending(list_, edit_, kEva);
  ASSERT_EQ(list_->ItemCount(), 3);
  EXPECT_EQ(row(2).substr(row(2).rfind(": ")), ": <MSG#CHATMSG_CALL>");
  EXPECT_EQ(list_->Height(), 44);
  EXPECT_EQ(edit_->Top(), 48);
  EXPECT_EQ(edit_->Height(), 188);

  // Read and withdrawn messages leave the list.
  ASSERT_TRUE(chat_->MarkRead(first, kEva, vcl::Now()));
  // A fixed seen value of 2 removes a message as well as the current time does.
  ASSERT_TRUE(chat_->MarkRead(second, kEva, 2));
  chat_->ShowPending(list_, edit_, kEva);
  ASSERT_EQ(list_->ItemCount(), 1);
  EXPECT_EQ(row(0).substr(row(0).rfind(": ")), ": <MSG#CHATMSG_CALL>");
  EXPECT_EQ(list_->Height(), 16);
}

TEST_F(ChatRender, AnUndeliveredMessageNoLongerQueuedIsMarkedFailed) {
  const TDateTime now = vcl::Now();
  // Own records 7 (never delivered) and 8 (seen value 1) are both listed as errors. The partner's
  // record 9 is not listed.
  WriteArchive(kEva, ArchiveRecord(7, -1, now - 0.01, 0, 0, "elveszett") +
                         ArchiveRecord(8, -1, now - 0.01, now - 0.009, 1, "hibás") +
                         ArchiveRecord(9, 1, now - 0.01, 0, now, "kapott"));
  // A fresh instance has no queue, so no undelivered own message is still waiting.
  chat_ = Make();  // the queue file is gone
  chat_->ShowPending(list_, edit_, kEva);
  ASSERT_EQ(list_->ItemCount(), 2);
  const std::string at = vcl::DateTimeToStr(now - 0.01);
  EXPECT_EQ(Utf8(list_->Item(0)->Caption()), "<MSG#CHATMSG_ERROR> " + at + ": elveszett");
  EXPECT_EQ(Utf8(list_->Item(1)->Caption()), "<MSG#CHATMSG_ERROR> " + at + ": hibás");
  // Two rows give a list of 30 pixels, an edit top of 34 and a height of 202.
  EXPECT_EQ(list_->Height(), 30);
  EXPECT_EQ(edit_->Top(), 34);
  EXPECT_EQ(edit_->Height(), 202);
  // The mark is in the file.
  auto reread = Make();
  reread->SetPartner(kEva);
  ASSERT_EQ(reread->Archive.size(), 3u);
  // The failure is stored as seen value 1 in record 7. The partner's record keeps its own seen
  // time.
  EXPECT_EQ(reread->Archive[0].Seen, 1);
  EXPECT_EQ(reread->Archive[2].Seen, now);
}

// ---------------------------------------------------------------- smileys

class Smileys : public ChatRender {
 protected:
  void SetUp() override {
    ChatRender::SetUp();
    // The smiley pictures are read from the images folder under ZORV_DATA_DIR, so that variable
    // must be set.
    const char* data = std::getenv("ZORV_DATA_DIR");
    ASSERT_NE(data, nullptr);
    images_ = MakeSmileyImages(form_.get(), "ImageListSmileyChat", kChatBackground, W(std::string(data) + "/images"));
    ASSERT_EQ(images_->Count(), kSmileyCount);
    tools_ = std::make_unique<TRichSmileTools>(edit_, images_);
  }
  // Pictures as "<n>", so that they are told apart from tokens left as text.
  std::string Shown() const {
    // Pictures come out as "<n>" and tokens stay ":::n:::", so the two can be told apart in one
    // string.
    return Utf8(edit_->TextWithTokens([](int n) { return u"<" + vcl::IntToWide(n) + u">"; }));
  }
  // This replaces the whole text with plain characters, so tokens start out as text.
  void Put(const std::string& text) {
    edit_->Clear();
    edit_->SetSelText(W(text));
  }

  vcl::TImageList* images_ = nullptr;
  std::unique_ptr<TRichSmileTools> tools_;
};

TEST_F(Smileys, PicturesBecomeTokensAndTokensTheSamePicturesWithTheCaretKept) {
  edit_->SetSelStart(0);
  tools_->InsertSmiley(0);
  edit_->SetSelText(u"hi");
  tools_->InsertSmiley(3);
  ASSERT_EQ(Shown(), "<0>hi<3>");

  // A copy leaves the pictures where they are.
  EXPECT_EQ(tools_->PicturesToTokens(), u":::0:::hi:::3:::");
  // Each picture counts as one character, so "<0>hi<3>" has a length of 4.
  EXPECT_EQ(edit_->GetTextLen(), 4);
  // PicturesToTokens only returns the text, while EditToTokens rewrites the edit itself.
  tools_->EditToTokens();
  EXPECT_EQ(Shown(), ":::0:::hi:::3:::");

  // The caret after "hi", with two characters selected behind it.
  edit_->SetSelStart(9);
  // The caret at 9 sits after ":::0:::hi". Two characters are selected inside the ":::3:::" token.
  edit_->SetSelLength(2);
  tools_->TokensToPictures();
  EXPECT_EQ(Shown(), "<0>hi<3>");
  // The caret maps to 3 (one picture plus "hi"). The length of 2 is cut to the 1 character left
  // before the end.
  EXPECT_EQ(edit_->SelStart(), 3);
  EXPECT_EQ(edit_->SelLength(), 1) << "the length is kept, cut at the end of the text";
  EXPECT_EQ(tools_->PicturesToTokens(), u":::0:::hi:::3:::");
}

TEST_F(Smileys, ASmileyReplacesTheSelectionAndOnlyKnownIndexesAreInserted) {
  Put("abc");
  edit_->SetSelStart(1);
  // The smiley goes in at the caret, and the caret ends up after it at 2.
  tools_->InsertSmiley(5);
  EXPECT_EQ(Shown(), "a<5>bc");
  EXPECT_EQ(edit_->SelStart(), 2);
  // With one character selected, the next smiley replaces the "b".
  edit_->SetSelLength(1);
  tools_->InsertSmiley(14);
  EXPECT_EQ(Shown(), "a<5><14>c");
  // Indexes outside 0 to kSmileyCount − 1 insert nothing.
  for (int bad : {-1, kSmileyCount, 99}) {
    tools_->InsertSmiley(bad);
    EXPECT_EQ(Shown(), "a<5><14>c") << bad;
  }
  // Lines are joined by CR LF.
  edit_->SetSelStart(edit_->GetTextLen());
  // The pasted line break comes back as CR LF in the token text.
  edit_->SetSelText(u"\r\nx");
  EXPECT_EQ(tools_->PicturesToTokens(), u"a:::5::::::14:::c\r\nx");
}

TEST_F(Smileys, TokensThatAreNoSmileysStayTextAndTheCaretIsRestored) {
  // Text that is not a complete token with a known index stays text. The caret is moved by the
  // characters removed before it. For ":::::1:::" only the last ":::1:::" becomes a picture, so
  // the caret at 9 becomes 2 + 1 = 3. In the last case the line break counts as one position: 10 =
  // 1 + 8 + 1 becomes 1 + 1 + 1 = 3.
  struct Case {
    std::string text;
    int caret;
    std::string shown;
    int caretAfter;
  } cases[] = {
      {"a:::b", 2, "a:::b", 2},
      {"x :::15::: y", 12, "x :::15::: y", 12},           // one past the last smiley
      {":::99:::", 0, ":::99:::", 0},
      {":::-1::: :::3::", 15, ":::-1::: :::3::", 15},     // negative and unclosed
      {":::::1:::", 9, "::<1>", 3},
      {":::1::::::2:::z", 15, "<1><2>z", 3},
      {"ab:::4:::cd", 1, "ab<4>cd", 1},
      {"\u25E6 :::2::: x", 11, "\u25E6 <2> x", 5},        // a typed marker before the caret
      {"x :::2::: \u25E6", 1, "x <2> \u25E6", 1},         // and one behind it
      {"é:::12:::\r\nő:::0:::", 10, "é<12>\r\nő<0>", 3},
  };
  for (const Case& c : cases) {
    Put(c.text);
    edit_->SetSelStart(c.caret);
    tools_->TokensToPictures();
    EXPECT_EQ(Shown(), c.shown) << c.text;
    EXPECT_EQ(edit_->SelStart(), c.caretAfter) << c.text;
    EXPECT_EQ(edit_->SelLength(), 0) << c.text;
  }
}

TEST_F(Smileys, TheTwoListsHoldTheSameSmileysOnTheirOwnBackground) {
  const char* data = std::getenv("ZORV_DATA_DIR");
  // The same pictures are loaded on a white background to compare with the chat list.
  auto* white = MakeSmileyImages(form_.get(), "ImageListSmiley", vcl::clWhite, W(std::string(data) + "/images/"));
  ASSERT_EQ(white->Count(), kSmileyCount);
  EXPECT_EQ(white->Width(), kSmileySize);
  for (int i = 0; i < kSmileyCount; ++i) {
    vcl::TBitmap a, b;
    ASSERT_TRUE(white->GetBitmap(i, &a));
    ASSERT_TRUE(images_->GetBitmap(i, &b));
    // The corner pixel shows each list's own background, while the centre pixel is the same face
    // in both.
    EXPECT_EQ(a.Pixel(0, 0), vcl::clWhite) << i;
    EXPECT_EQ(b.Pixel(0, 0), kChatBackground) << i;
    EXPECT_EQ(a.Pixel(kSmileySize / 2, kSmileySize / 2), b.Pixel(kSmileySize / 2, kSmileySize / 2)) << i;
  }
  // The faces differ from one another.
  vcl::TBitmap first, other;
  white->GetBitmap(0, &first);
  // Each face after the first must differ from it in at least one pixel.
  for (int i = 1; i < kSmileyCount; ++i) {
    white->GetBitmap(i, &other);
    bool differs = false;
    for (int y = 0; y < kSmileySize && !differs; ++y)
      for (int x = 0; x < kSmileySize && !differs; ++x) differs = first.Pixel(x, y) != other.Pixel(x, y);
    EXPECT_TRUE(differs) << i;
  }
  // A folder without the pictures gives an empty list.
  EXPECT_EQ(MakeSmileyImages(form_.get(), "Missing", vcl::clWhite, W(tmp_.path().string()))->Count(), 0);
}

TEST_F(Smileys, TheLiveChatWithSmileysForALook) {
  const TDateTime now = vcl::Now();
  // This scene mixes both senders, smileys and call notices in each direction, for the saved
  // picture.
  chat_->ShowDay(edit_, kEva, false, u"Nagy Éva", "eva77", std::trunc(now));
  chat_->RenderMessage(edit_, kEva, now - 1, u"Szia! Holnap ráérsz? :::0:::", u"Nagy Éva", "eva77");
  clock_->Advance(60000);
  chat_->RenderSent(edit_, kEva, "eva77", u"Nagy Éva", u"Igen :::2::: délután");
  clock_->Advance(5000);
  chat_->RenderSent(edit_, kEva, "eva77", u"Nagy Éva", u"$$$CALL$$$");
  chat_->RenderSent(edit_, kEva, "eva77", u"Nagy Éva", u"Hívtalak :::9:::");
  clock_->Advance(30000);
  chat_->RenderMessage(edit_, kEva, vcl::Now(), u"$$$CALL$$$", u"Nagy Éva", "eva77");
  chat_->RenderMessage(edit_, kEva, vcl::Now(), u"Bocs :::4::: :::13::: :::1:::", u"Nagy Éva", "eva77");
  tools_->TokensToPictures();
  // The call notices are translated and no smiley token is left once the pictures are in.
  EXPECT_EQ(tools_->PicturesToTokens().find(u"$$$"), WideString::npos);
  EXPECT_EQ(Shown().find(":::"), std::string::npos);
  EXPECT_NE(Shown().find("ráérsz? <0>"), std::string::npos);

  // Queued messages wait in the list above; a missed-call notice is listed, though not shown.
  ASSERT_TRUE(chat_->Enqueue(kEva, "NORMAL", u"$$$CALL$$$"));
  clock_->Advance(1000);
  // The call notice is queued 21 s before the list is built and the text 20 s before, so both are
  // listed.
  ASSERT_TRUE(chat_->Enqueue(kEva, "NORMAL", u"Akkor este :::10:::"));
  clock_->Advance(20000);
  chat_->ShowPending(list_, edit_, kEva);
  ASSERT_EQ(list_->ItemCount(), 2);
  form_->Show();
  // The picture is written to the folder that ZORV_TEST_ARTIFACTS names.
  const fs::path folder = ZORV_TEST_ARTIFACTS;
  fs::create_directories(folder);
  ASSERT_TRUE(vcl::testhooks::GrabToPng(form_.get(), (folder / "chat-live.png").string()));
}

}  // namespace
