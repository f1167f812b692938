// The conversation page's write box and dictionary panel offscreen, in virtual time that nothing
// moves: Enter sending the text in pieces (a token or a surrogate pair never cut), the insert from
// the dictionary, the search's row choice, the spelling marks and suggestions, smileys, sample
// phrases, the clipboard and the outside dictionaries; a picture of the write box and the panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ConversationPageFixture.h"
#include "client/controls/ZORVGrid.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/RichSmileTools.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/lessons/words/SpellChecker.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/TestHooks.h"
#include "platform/vcl/UiTestSupport.h"
#include "platform/win/System.h"
#include "support/TempDir.h"

namespace writeboxtest {
namespace {

namespace fs = std::filesystem;
namespace hooks = vcl::testhooks;

constexpr int32_t kOwnId = 1001, kEva = 42, kLearner = 7;

std::string U8(const WideString& w) { return vcl::WideToUtf8(w); }
WideString W(const std::string& s) { return vcl::Utf8ToWide(s); }

int32_t WriteBoxServiceTime() {
  static int32_t next = 1500000000;
  return next += 100000;
}

// The word list the write box marks with, scrambled as the program's file is.
const char kWordList[] =
    "go VB: go 0\r\nwent VBD: go 0\r\nhello UH: hello 0\r\nhelp VB: help 0\r\nhouse NN: house 0\r\n"
    "world NN: world 0\r\nis VBZ: be 0\r\nthe DT: the 0\r\nI PRP: I 0\r\nto TO: to 0\r\n";

class WriteBoxTest : public convtest::ConversationPageFixture {
 protected:
  void SetUp() override {
    ConversationPageFixture::SetUp();
    if (HasFatalFailure()) return;
    StartVirtualTime();
    fs::create_directories(tmp_.path() / "CHAT");
    fs::create_directories(tmp_.path() / "DATA");
    fs::create_directories(tmp_.path() / "LESSON");
    chat_ = std::make_unique<TChatTools>(W((tmp_.path() / "CHAT").string() + "/"), "anna01", u"Kiss Anna",
                                         static_cast<int32_t>(GetTickCount()), WriteBoxServiceTime());
    data_ = std::make_unique<TDataTools>(W((tmp_.path() / "DATA").string() + "/"), 0x42000011u);
    lessons_ = std::make_unique<TLessonTools>(W((tmp_.path() / "LESSON").string() + "/"), 0x42000011u);
    TDrillsContext dc;
    dc.DataTools = [this] { return data_.get(); };
    dc.LessonTools = [this] { return lessons_.get(); };
    dc.UserLangId = [] { return kLearner; };
    drills_ = std::make_unique<TFormZORVDrills>(std::move(dc));
    std::string scrambled = kWordList;
    for (size_t i = 0; i < scrambled.size(); ++i)
      scrambled[i] = static_cast<char>(scrambled[i] ^ TTools::kWordListKey[i % 8]);
    testsupport::WriteFileBytes(tmp_.path() / "words.eng", scrambled);
    spell_ = std::make_unique<TSpellChecker>();
    spell_->LoadWordList(W((tmp_.path() / "words.eng").string()));

    TPartnerPageContext& p = PartnerPageContext();
    p.OwnUserId = [] { return kOwnId; };
    TConversationPageContext& c = ConversationPageContext();
    c.ChatStore = [this] { return chat_.get(); };
    c.TakeWaiting = [](int32_t) { return std::vector<TUnreadMessage>(); };
    c.SendChatQueueNow = [this] { posted_.push_back(static_cast<int>(chat_->Queue.size())); };
    c.SpellChecker = [this] { return spell_.get(); };
    c.SpellingCheck = [this] { return spelling_; };
    c.TranslationAid = [this] { return translationAid_; };
    c.DataTools = [this] { return data_.get(); };
    c.Drills = [this] { return drills_.get(); };
    c.UserLangId = [] { return kLearner; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.OwnLangCode = [] { return AnsiString("HUN"); };
    c.PlayWordSound = [this](const int64_t* ids, int32_t count, int64_t dstId) {
      spoken_.push_back(std::to_string(count) + ":" + (count ? std::to_string(ids[0]) : "") + ">" +
                        std::to_string(dstId));
    };
    c.OpenFreeDictionary = [this](const WideString& w) { opened_.push_back("free " + U8(w)); };
    c.OpenLongmanDictionary = [this](const WideString& w) { opened_.push_back("longman " + U8(w)); };
    TFrame32::SpellingText.clear();
    TFrame32::SpellingEnabled = true;

    page_ = vcl::New<TFrame32>(form_.get());
    Frame32 = page_;
    page_->SetParent(form_.get());
    page_->SetVisible(true);
    page_->PrepareShow();
  }

  void TearDown() override {
    uitest::App();  // the keyboard as the windows see it again
    PartnerPageContext() = TPartnerPageContext{};
    ConversationPageContext() = TConversationPageContext{};
    Frame32 = nullptr;
    form_.reset();
    chat_.reset();
    ConversationPageFixture::TearDown();
  }

  void OpenPartner(int32_t id) { page_->OpenPartner(id, u"Kiss Éva", "eva", u"", 2, true, 0, 30); }
  vcl::TTntRichEdit* Box() { return page_->TntRichEditWrite; }
  // The box holds text (tokens become pictures), the caret at its end.
  void Write(const WideString& text) {
    Box()->SetText(text);
    page_->SmileTools(1)->TokensToPictures();
    Box()->SetSelStart(Box()->GetTextLen());
  }
  void PressEnter() {
    Box()->SetFocus();
    hooks::PressKey(Box(), VK_RETURN);
  }
  std::string LiveText() { return U8(Frame_Chat1->TntRichEditMsgList->Text()); }
  // One dictionary word: its learned-language text and its own-language texts.
  void Word(int64_t wordId, const WideString& learned, const std::vector<WideString>& own) {
    TDic* word = nullptr;
    ASSERT_TRUE(data_->AddWord(0, "s", wordId, 0, false, 0, 0, word));
    ASSERT_TRUE(data_->SetDstTranslation(word, 0, wordId, wordId * 100, learned, u"", u"", u"", u"", false, 0, 0));
    int64_t id = wordId * 100;
    for (const WideString& text : own) ASSERT_TRUE(data_->AddSrcTranslation(word, 0, wordId, ++id, text, false, 0, 0));
  }
  void Search(const WideString& text) {
    page_->TNTEditSearch->SetText(text);
    page_->TimerSearchTimer(nullptr);
  }
  // The dictionary holds exactly this one row, current.
  void OneRow(const WideString& learned, const WideString& own) {
    TWordLine& row = page_->DictRows[0];
    row = TWordLine{};
    row.WordId = 5;
    row.DstId = 500;
    row.SrcIds[0] = 501;
    row.SrcCount = 1;
    row.DstText = row.DstMarked = learned;
    row.SrcText = row.SrcMarked = own;
    page_->DictRowCount = 1;
    page_->FillDictionaryGrid();
    page_->ZORVGrid1->SetRow(1);
  }

  std::unique_ptr<TChatTools> chat_;
  std::unique_ptr<TDataTools> data_;
  std::unique_ptr<TLessonTools> lessons_;
  std::unique_ptr<TFormZORVDrills> drills_;
  std::unique_ptr<TSpellChecker> spell_;
  TFrame32* page_ = nullptr;
  std::vector<int> posted_;  // queue length at each send-now request
  std::vector<std::string> spoken_, opened_;
  bool spelling_ = true, translationAid_ = false;
};

std::string Repeat(const std::string& unit, size_t length) {
  std::string out;
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

// ---------------------------------------------------------------- sending

TEST_F(WriteBoxTest, EnterSendsThePiecesInOrderEachQueuedShownAndSentAtOnce) {
  const std::string long1200 = Repeat("abcdefghi ", 1200);
  const std::string x498 = std::string(498, 'x'), x499 = std::string(499, 'x');
  const struct {
    const char* what;
    int32_t partner;  // opened first; 0 none
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"no partner shown", 0, "hello\r\n", {}},
      {"1200 characters", kEva, long1200, {long1200.substr(0, 500), long1200.substr(500, 500), long1200.substr(1000)}},
      {"line breaks only", kEva, "\r\n\r\n\r\n", {}},
      {"trailing line breaks", kEva, "szia\r\n\r\n", {"szia"}},
      {"the user himself", kOwnId, "hello", {}},
      {"a token at the 500th character", kEva, x498 + ":::3:::vége", {x498, ":::3:::vége"}},
      {"a surrogate pair at the 500th character", kEva, x499 + "\xF0\x9F\x98\x80" "end",
       {x499, "\xF0\x9F\x98\x80" "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.partner) OpenPartner(c.partner);
    chat_->Queue.clear();
    chat_->SaveQueue();
    posted_.clear();
    page_->TNTEditSearch->SetText(u"house");
    const std::string liveBefore = LiveText();
    const int64_t clockBefore = GetTickCount();
    Write(W(c.text));
    PressEnter();

    EXPECT_EQ(Box()->Text(), u"") << "the box is emptied, the Enter's own line break not left in it";
    EXPECT_EQ(Box()->PopupMenu(), page_->TntPopupMenuEdit);
    EXPECT_EQ(page_->TNTEditSearch->Text(), u"");
    ASSERT_EQ(chat_->Queue.size(), c.pieces.size());
    std::vector<int> expectedPosts;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const TChatQueue& q = chat_->Queue[i];
      EXPECT_EQ(U8(q.Text), c.pieces[i]) << i;
      EXPECT_EQ(q.Kind, TChatTools::kNormal);
      EXPECT_EQ(q.Partner, c.partner);
      if (i > 0) { EXPECT_GT(q.MsgId, chat_->Queue[i - 1].MsgId) << "distinct, rising ids"; }
      expectedPosts.push_back(static_cast<int>(i + 1));
      // Shown in the live chat (tokens there are pictures again).
      WideString shown = W(c.pieces[i]);
      TTools::StripSmileyMarkers(shown);
      EXPECT_NE(LiveText().find(U8(shown).substr(0, 40)), std::string::npos) << i;
    }
    EXPECT_EQ(posted_, expectedPosts) << "a send-now request after each piece is queued";
    if (c.pieces.empty()) { EXPECT_EQ(LiveText(), liveBefore); }
    EXPECT_EQ(GetTickCount(), clockBefore) << "nothing moved the clock";
  }
}

// The write box, the pieces it sends and the live chat read smiley tokens alike: left to right,
// none overlapping another, whatever the smileys' numbers. What the box showed is what the live
// chat shows, piece by piece.
TEST_F(WriteBoxTest, TheLiveChatShowsTheSmileysTheWriteBoxShowedPieceByPiece) {
  const auto shown = [](vcl::TCustomRichEdit* edit) {
    return U8(edit->TextWithTokens([](int n) { return u"<" + vcl::IntToWide(n) + u">"; }));
  };
  const std::string x492 = std::string(492, 'x');
  const struct {
    const char* what;
    std::string text;
    std::string box;                  // as the box shows it before Enter
    std::vector<std::string> pieces;  // as the live chat shows them
  } cases[] = {
      {"a lower number behind", "a:::3:::1:::2:::", "a<3>1<2>", {"a<3>1<2>"}},
      {"a two-digit smiley and a digit", ":::12:::3:::", "<12>3:::", {"<12>3:::"}},
      {"no smiley numbers beyond the last or with a zero in front", ":::15:::2:::03:::", ":::15<2>03:::",
       {":::15<2>03:::"}},
      // Read in number order, ":::1:::" would run over the cut.
      {"the cut after a token", x492 + ":::9:::1:::", x492 + "<9>1:::", {x492 + "<9>1", ":::"}},
  };
  OpenPartner(kEva);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Frame_Chat1->TntRichEditMsgList->Clear();
    Write(W(c.text));
    EXPECT_EQ(shown(Box()), c.box);
    PressEnter();
    const std::string live = shown(Frame_Chat1->TntRichEditMsgList);
    size_t at = 0;
    for (const std::string& piece : c.pieces) {
      // Each piece ends its line.
      at = live.find(piece + (&piece == &c.pieces.back() ? "" : "\r\n"), at);
      ASSERT_NE(at, std::string::npos) << piece << " in " << live;
      at += piece.size();
    }
    EXPECT_EQ(at, live.size()) << live;
  }
}

TEST_F(WriteBoxTest, APieceTheStoreCouldNotArchiveIsNotShownAsSent) {
  OpenPartner(kEva);
  // The partner's archive cannot be written: a folder stands in its place.
  fs::create_directories(tmp_.path() / "CHAT" / "0000000043.cht");
  OpenPartner(kEva + 1);
  posted_.clear();
  const std::string liveBefore = LiveText();
  Write(u"nem megy el");
  PressEnter();
  EXPECT_TRUE(chat_->Queue.empty());
  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(LiveText().find("nem megy el"), std::string::npos) << LiveText();
  EXPECT_EQ(Box()->Text(), u"nem megy el") << "back in the box";
}

// The archive breaks after the first piece: the second and third are not sent past the hole, but
// wait in the box, their smiley a picture again.
TEST_F(WriteBoxTest, APieceThatFailsStopsTheSendingAndTheRestGoesBackIntoTheBox) {
  OpenPartner(kEva);
  const fs::path archive = tmp_.path() / "CHAT" / "0000000042.cht";
  ConversationPageContext().SendChatQueueNow = [&] {
    posted_.push_back(static_cast<int>(chat_->Queue.size()));
    fs::remove(archive);
    fs::create_directories(archive);
  };
  const WideString first(500, u'a'), rest = WideString(500, u'b') + u"vége :::3:::";
  Write(first + rest);
  PressEnter();
  ASSERT_EQ(chat_->Queue.size(), 1u);
  EXPECT_EQ(chat_->Queue[0].Text, first);
  EXPECT_EQ(posted_, std::vector<int>{1});
  EXPECT_EQ(LiveText().find("vége"), std::string::npos);
  EXPECT_EQ(page_->SmileTools(1)->PicturesToTokens(), rest);
  EXPECT_EQ(Box()->GetTextLen(), static_cast<int>(rest.size()) - 6) << "the token is one picture";
}

// Line breaks typed with Shift+Enter, then Enter, as real key events with their modifiers; a
// line break just before the caret is the one the Enter would have made.
TEST_F(WriteBoxTest, LineBreaksTypedOnTheKeyboardLeaveAsCrLf) {
  OpenPartner(kEva);
  const auto type = [&](const char* keys) {
    for (const char* k = keys; *k; ++k)
      if (*k == '|') hooks::PressKey(Box(), VK_RETURN, vcl::TShiftState{vcl::ssShift});
      else hooks::PressKey(Box(), static_cast<uint16_t>(*k));
  };
  const struct {
    const char* keys;  // '|' Shift+Enter
    const char16_t* written;  // instead of keys: the box holds it, the caret at caret
    int caret;
    std::vector<std::string> sent;
  } cases[] = {
      {"ELSO|MASODIK", nullptr, 0, {"elso\r\nmasodik"}},
      {"|||", nullptr, 0, {}},
      {"A||B|", nullptr, 0, {"a\r\n\r\nb"}},
      {nullptr, u"első\r\nmásodik", 5, {"elsőmásodik"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys ? c.keys : U8(c.written));
    chat_->Queue.clear();
    Box()->SetFocus();
    if (c.keys) {
      type(c.keys);
    } else {
      Write(c.written);
      Box()->SetSelStart(c.caret);
    }
    hooks::PressKey(Box(), VK_RETURN);
    std::vector<std::string> sent;
    for (const TChatQueue& q : chat_->Queue) sent.push_back(U8(q.Text));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(Box()->Text(), u"");
  }
}

TEST_F(WriteBoxTest, PiecesNeverCutATokenOrASurrogatePair) {
  const std::string x = std::string(500, 'x');
  const struct {
    std::string text;
    std::vector<size_t> lengths;
  } cases[] = {
      {x.substr(0, 495) + ":::12:::" + "abc", {495, 11}},
      {x.substr(0, 494) + ":::3:::", {494, 7}},
      {x + ":::3:::", {500, 7}},  // the token starts just after the cut
      {x.substr(0, 493) + ":::3:::" + "a", {500, 1}},  // the token ends at the cut
      {x.substr(0, 499) + "\xF0\x9F\x98\x80", {499, 2}},
      {x.substr(0, 498) + "\xF0\x9F\x98\x80", {500}},
      {x.substr(0, 497) + ":::" + "abcd", {500, 4}},  // no token: a plain cut
      // Two tokens with a digit between: the tail of one, the digit and the head of the next
      // look like a token across the cut, but are none.
      {x.substr(0, 490) + ":::1:::" + "1" + ":::0:::", {498, 7}},
      {x + x + "y", {500, 500, 1}},
  };
  for (const auto& c : cases) {
    const WideString text = W(c.text);
    SCOPED_TRACE(c.text.size());
    const std::vector<WideString> pieces = TFrame32::SplitIntoPieces(text);
    std::vector<size_t> lengths;
    WideString joined;
    for (const WideString& p : pieces) {
      lengths.push_back(p.size());
      joined += p;
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(joined, text);
  }
}

// ---------------------------------------------------------------- the dictionary's insert

TEST_F(WriteBoxTest, InsertCompletesTranslatesOrAddsTheWord) {
  const struct {
    const char16_t* typed;
    int caret;  // -1 the end
    const char16_t* learned;
    const char16_t* own;
    bool ctrlSpace;
    const char16_t* expected;
  } cases[] = {
      {u"hou", -1, u"house", u"ház", false, u"house"},
      {u"Ház", -1, u"house", u"otthon; ház", false, u"House"},
      {u"a ház", -1, u"house", u"?ház", true, u"a house"},
      {u"Hou", -1, u"house", u"ház", false, u"Hou house"},
      {u"I don'", 3, u"don't", u"nem", false, u"I don't"},
      {u"", -1, u"to go", u"megy", true, u"go"},
      {u"ok ", -1, u"to go", u"megy", false, u"ok go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.typed));
    OneRow(c.learned, c.own);
    Write(c.typed);
    if (c.caret >= 0) Box()->SetSelStart(c.caret);
    if (c.ctrlSpace) {
      // As X11 gives it: the key Space, the character 0, Ctrl held; swallowed.
      Box()->SetFocus();
      hooks::PressKey(Box(), VK_SPACE, vcl::TShiftState{vcl::ssCtrl});
    } else {
      page_->ZORVGrid1DblClick(page_->ZORVGrid1);
    }
    EXPECT_EQ(U8(Box()->Text()), U8(c.expected));
  }
  // Without a row nothing is inserted.
  page_->DictRowCount = 0;
  Write(u"hou");
  page_->ZORVGrid1DblClick(page_->ZORVGrid1);
  EXPECT_EQ(Box()->Text(), u"hou");
}

// ---------------------------------------------------------------- the search

TEST_F(WriteBoxTest, SearchSelectsTheRowOfTheFirstPassThatFindsOne) {
  Word(1, u"ado", {u"go"});             // own text equal to "go": the second pass
  Word(2, u"to go", {u"megy"});         // the first pass
  Word(3, u"ant", {u"hangya; a"});      // ends in "; a": the fourth pass
  Word(4, u"apple", {u"alma"});
  Word(5, u"bee", {u"méh"});
  Word(6, u"cat", {u"macska"});
  Word(7, u"xray", {u"a", u"b", u"c"});  // own texts "a; b; c"
  const struct {
    const char16_t* search;
    const char16_t* selected;
  } cases[] = {
      {u"go", u"to go"}, {u"b", u"xray"}, {u"c", u"xray"}, {u"a", u"xray"}, {u"bee", u"bee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.search));
    page_->TimerSearch.SetEnabled(false);
    page_->TNTEditSearch->SetText(c.search);
    EXPECT_TRUE(page_->TimerSearch.Enabled()) << "typing starts the search's wait";
    EXPECT_EQ(page_->TimerSearch.Interval(), 400u) << "the lookup waits 400 ms after the last keystroke";
    page_->TimerSearchTimer(nullptr);
    EXPECT_FALSE(page_->TimerSearch.Enabled());
    ASSERT_GE(page_->DictRowCount, 1);
    const int row = page_->ZORVGrid1->Row();
    ASSERT_GE(row, 1);
    ASSERT_LE(row, page_->DictRowCount);
    EXPECT_EQ(U8(page_->DictRows[static_cast<size_t>(row - 1)].DstText), U8(c.selected));
    EXPECT_EQ(page_->ZORVGrid1->Cells(0, row), page_->DictRows[static_cast<size_t>(row - 1)].DstMarked);
    EXPECT_EQ(page_->TntScrollBar->Max(), std::max(page_->DictRowCount, 1));
  }

  // An empty text: no rows, the 9 blank rows.
  Search(u"");
  EXPECT_EQ(page_->DictRowCount, 0);
  EXPECT_EQ(page_->ZORVGrid1->RowCount(), 9);
  for (int r = 1; r < 9; ++r)
    for (int col = 0; col < 2; ++col) EXPECT_EQ(page_->ZORVGrid1->Cells(col, r), u"") << r;
  EXPECT_EQ(page_->TntScrollBar->Max(), 1);
  EXPECT_EQ(page_->ZORVGrid1->Cells(0, 0), u"ENG");
  EXPECT_EQ(page_->ZORVGrid1->Cells(1, 0), u"HUN");
}

TEST_F(WriteBoxTest, TheRowsActionsNeedAValidRow) {
  Word(2, u"to go", {u"megy", u"menni"});
  Search(u"go");
  ASSERT_EQ(page_->DictRowCount, 1);
  page_->ZORVGrid1Click(page_->ZORVGrid1);
  EXPECT_TRUE(page_->ZORVGrid1->ShowHint());
  EXPECT_EQ(page_->TntScrollBar->Position(), 1);
  page_->JumpToFreeDicClick(nullptr);
  page_->JumpToLongmanClick(nullptr);
  uint16_t key = VK_CONTROL;
  page_->ZORVGrid1KeyDown(page_->ZORVGrid1, key, vcl::TShiftState{});
  EXPECT_EQ(key, 0);
  EXPECT_EQ(opened_, (std::vector<std::string>{"free to go", "longman to go"}));
  EXPECT_EQ(spoken_, std::vector<std::string>{"2:201>200"});

  page_->ZORVGrid1->SetRow(3);  // a blank row
  page_->ZORVGrid1Click(page_->ZORVGrid1);
  EXPECT_FALSE(page_->ZORVGrid1->ShowHint());
  EXPECT_EQ(page_->ZORVGrid1->Hint(), u"");
  page_->JumpToFreeDicClick(nullptr);
  page_->SayWordClick(nullptr);
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_EQ(spoken_.size(), 1u);
}

// ---------------------------------------------------------------- spelling

TEST_F(WriteBoxTest, MarksOnlyWhenTheTextChangedAndKeepsTheSmileys) {
  OpenPartner(kEva);
  Write(u"helo :::2::: world");
  page_->TntRichEditWriteSelectionChange(Box());
  const int marks = page_->SpellingMarks;
  EXPECT_GE(marks, 1);
  for (int at : {0, 3, 8}) {
    Box()->SetSelStart(at);
    page_->TntRichEditWriteSelectionChange(Box());
  }
  EXPECT_EQ(page_->SpellingMarks, marks) << "a caret move without a change of text does not mark again";
  EXPECT_EQ(Box()->SelStart(), 8);

  // The marks came back through the hidden copy, and the smiley is a picture again.
  EXPECT_EQ(page_->SmileTools(1)->PicturesToTokens(), u"helo :::2::: world");
  EXPECT_EQ(Box()->Text().find(u":::"), WideString::npos);
  std::vector<std::string> red;
  for (const auto& run : Box()->LineRuns(0))
    if (run.Color == vcl::clRed) red.push_back(U8(run.Text));
  EXPECT_EQ(red, std::vector<std::string>{"helo"});

  Box()->SetSelStart(Box()->GetTextLen());
  Box()->SetSelText(u" wrld");
  page_->TntRichEditWriteSelectionChange(Box());
  EXPECT_GT(page_->SpellingMarks, marks);
  EXPECT_EQ(Box()->SelStart(), Box()->GetTextLen()) << "the caret stays where it was";
  red.clear();
  for (const auto& run : Box()->LineRuns(0))
    if (run.Color == vcl::clRed) red.push_back(U8(run.Text));
  EXPECT_EQ(red, (std::vector<std::string>{"helo", "wrld"}));
}

TEST_F(WriteBoxTest, SuggestionMenuOpensOnlyWithTheSpellingCheckAndASuggestion) {
  const struct {
    bool spelling;
    const char16_t* text;
    bool opens;
    const char16_t* first;
  } cases[] = {
      {true, u"helo", true, u"hello"},
      {false, u"helo", false, u""},
      {true, u"qqqqq", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text) + (c.spelling ? " on" : " off"));
    spelling_ = c.spelling;
    Write(c.text);
    Box()->SetSelStart(2);
    page_->TntRichEditWriteSelectionChange(Box());
    ASSERT_EQ(Box()->PopupMenu(), page_->TntPopupMenuWrite) << "the caret is inside a word";
    bool handled = false;
    page_->TntRichEditWriteContextPopup(Box(), vcl::TPoint(0, 0), handled);
    EXPECT_EQ(!handled, c.opens);
    if (!c.opens) continue;
    vcl::TTntMenuItem* chosen = nullptr;
    for (vcl::TTntMenuItem* item : page_->SuggestedStr)
      if (item->Caption() == c.first) chosen = item;
    ASSERT_NE(chosen, nullptr) << "suggested: " << U8(page_->SuggestedStr[0]->Caption());
    page_->SuggestedStrClick(chosen);
    EXPECT_EQ(U8(Box()->Text()), U8(c.first));
  }
  // A selection, or the caret outside a word, gives the edit menu.
  spelling_ = true;
  Write(u"helo world");
  Box()->SetSelStart(0);
  Box()->SetSelLength(4);
  page_->TntRichEditWriteSelectionChange(Box());
  EXPECT_EQ(Box()->PopupMenu(), page_->TntPopupMenuEdit);
  Box()->SetSelStart(4);
  page_->TntRichEditWriteSelectionChange(Box());
  EXPECT_EQ(Box()->PopupMenu(), page_->TntPopupMenuEdit);
}

TEST_F(WriteBoxTest, TheTranslationAidLooksUpTheBaseForm) {
  spelling_ = false;
  translationAid_ = true;
  Write(u"he went home");
  Box()->SetSelStart(4);
  page_->TntRichEditWriteSelectionChange(Box());
  EXPECT_EQ(page_->TNTEditSearch->Text(), u"go");
  EXPECT_TRUE(page_->TimerSearch.Enabled());
}

// ---------------------------------------------------------------- smileys, phrases, clipboard

TEST_F(WriteBoxTest, SmileysPhrasesAndTheClipboard) {
  OpenPartner(kEva);
  Write(u"szia ");
  page_->SmileClick(page_->PopupMenuSmile->Items()->Items(3));
  page_->Bye1Click(page_->PopupMenuSample->Items()->Items(4));
  EXPECT_EQ(page_->SmileTools(1)->PicturesToTokens(), u"szia :::3:::How are you?");
  ASSERT_EQ(page_->PopupMenuSmile->Items()->Count(), 15);
  EXPECT_EQ(page_->PopupMenuSmile->Items()->Items(14)->ImageIndex(), 14);
  EXPECT_EQ(page_->PopupMenuSmile->Images(), page_->ImageListSmileWhiteBackGround);

  const WideString unicode = W("Árvíztűrő \xF0\x9F\x98\x80");
  Write(unicode);
  page_->Azsszeskijellse1Click(nullptr);
  page_->RichCutClick(nullptr);
  EXPECT_EQ(vcl::Clipboard()->AsText(), unicode);
  EXPECT_EQ(Box()->Text(), u"");
  page_->RichInsertClick(nullptr);
  page_->RichInsertClick(nullptr);
  EXPECT_EQ(Box()->Text(), unicode + unicode);
  Box()->SetSelStart(0);
  Box()->SetSelLength(3);
  page_->RichCopyClick(nullptr);
  EXPECT_EQ(vcl::Clipboard()->AsText(), u"Árv");

  // A right press puts the caret where it was pressed.
  Write(u"hello world");
  Box()->SetSelStart(Box()->GetTextLen());
  page_->TntRichEditWriteMouseDown(Box(), vcl::mbRight, vcl::TShiftState{}, 2, 8);
  EXPECT_EQ(Box()->SelStart(), 0);

  // Another partner empties the box and gives it the edit menu back.
  Box()->SetPopupMenu(page_->TntPopupMenuWrite);
  OpenPartner(kEva + 1);
  EXPECT_EQ(Box()->Text(), u"");
  EXPECT_EQ(Box()->PopupMenu(), page_->TntPopupMenuEdit);
}

// The write box with spelling marks and smileys, the dictionary panel filled; for a person to look
// at in build/test/test-artifacts/conversation/.
TEST_F(WriteBoxTest, PictureOfTheWriteBoxAndTheDictionaryPanel) {
  OpenPartner(kEva);
  Word(1, u"house", {u"ház", u"otthon"});
  Word(2, u"to go", {u"megy"});
  Word(3, u"hello", {u"szia"});
  Word(4, u"help", {u"segít"});
  Search(u"h");
  Write(u"helo :::0::: I went to the house :::3:::");
  page_->TntRichEditWriteSelectionChange(Box());
  const fs::path folder = fs::path(ZORV_TEST_ARTIFACTS) / "conversation";
  fs::create_directories(folder);
  const fs::path file = folder / "conversation-writebox.png";
  ASSERT_TRUE(hooks::GrabToPng(page_, file.string()));
  EXPECT_GT(fs::file_size(file), 0u);
}

}  // namespace
}  // namespace writeboxtest
