// The call archive frame on the conversation page, offscreen, with the voice double: the time
// label and the tick, seeking by a click and by a drag (only while a recording plays), the send-to
// submenu, deleting a recording and editing its comment, the grid of the tab, and a picture of it
// during playback.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ConversationPageFixture.h"
#include "VoiceCommDouble.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/ChatTools.h"
#include "client/conversation/pages/ChatWindows.h"
#include "client/conversation/pages/ConversationPageContext.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat3.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/conversation/pages/PartnerPageContext.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/TestHooks.h"

namespace callarchivetest {
namespace {

namespace fs = std::filesystem;
namespace hooks = vcl::testhooks;

// kOwnId is the signed-in user and kEva is the partner whose archive is opened.
constexpr int32_t kOwnId = 1001, kEva = 42;

// These helpers convert between wide strings and UTF-8, so expectations can be written as plain
// byte strings.
std::string U8(const WideString& w) { return vcl::WideToUtf8(w); }
WideString W(const std::string& s) { return vcl::Utf8ToWide(s); }

// The fixture is an offscreen conversation page. Its context hooks are wired to a voice double, a
// partner table owned by the fixture, and a log (shown_) of questions and control toggles.
class CallArchiveTest : public convtest::ConversationPageFixture {
 protected:
  void SetUp() override {
    ConversationPageFixture::SetUp();
    // If the base fixture failed fatally, nothing below has a form to build on.
    if (HasFatalFailure()) return;
    // Virtual time makes the page's timers and clock deterministic.
    StartVirtualTime();
    voice_dir_ = tmp_.path() / "VOICE";
    fs::create_directories(voice_dir_);
    // The picture container is a global that the page reaches. It is created on the test form so
    // that it is torn down with it.
    FramePictureContainer = vcl::New<TFramePictureContainer>(form_.get());
    TPartnerPageContext& p = PartnerPageContext();
    p.OwnUserId = [] { return kOwnId; };
    p.VoiceComm = [this] { return &voice_; };
    // The table points at the fixture's own partners_ and partnerCount_, so a test that edits them
    // later is seen by the page.
    p.Partners = [this] { return TPartnerTable{&partners_, &partnerCount_}; };
    // The log records each question key with its default button. The return value is answer_,
    // which lets a test choose the button.
    p.Question = [this](const AnsiString& key, int defaultButton) {
      shown_.push_back("Q " + key + " " + std::to_string(defaultButton));
      return answer_;
    };
    TConversationPageContext& c = ConversationPageContext();
    c.ShowPageFrameControls = [this](bool visible) { shown_.push_back(visible ? "controls on" : "controls off"); };
    // The folder ends in a slash, which the page appends file names to.
    c.VoiceFolder = [this] { return W(voice_dir_.string() + "/"); };
    // The page is published through the Frame32 global and prepared for showing. After that the
    // chat frame must be reachable through Frame_Chat3, hence the assertion.
    page_ = vcl::New<TFrame32>(form_.get());
    Frame32 = page_;
    page_->SetParent(form_.get());
    page_->SetVisible(true);
    page_->PrepareShow();
    frame_ = Frame_Chat3;
    ASSERT_NE(frame_, nullptr);
  }

  void TearDown() override {
    // The contexts are reset to their defaults so that no hook capturing this outlives the
    // fixture.
    PartnerPageContext() = TPartnerPageContext{};
    ConversationPageContext() = TConversationPageContext{};
    Frame32 = nullptr;
    FramePictureContainer = nullptr;
    // The form owns the page and the picture container, and it goes before the base fixture's
    // teardown.
    form_.reset();
    ConversationPageFixture::TearDown();
  }

  // Recordings with Eva (and one with another partner), the first two with comments.
  void Recordings() {
    // Three files carry Eva's user name and one carries another partner's, so a list of three
    // proves the filter. The file contents are not examined here.
    for (const char* name : {"20260301_101500_eva.zoa", "20250102_080000_eva.zoa", "20250105_120000_eva.zoa",
                             "20250101_090000_peter.zoa"})
      std::ofstream(voice_dir_ / name) << "ZOA";
    // Comments are stored in voice.ini under each file's name. The 20250105 recording has none.
    TIniFileZORV ini(W((voice_dir_ / "voice.ini").string()));
    ini.WriteWideString("20260301_101500_eva.zoa", "comment", u"első óra");
    ini.WriteWideString("20250102_080000_eva.zoa", "comment", u"bemutatkozás");
  }
  void OpenArchive() {
    // This opens Eva with user name "eva", whose recordings the archive tab then lists.
    page_->OpenPartner(kEva, u"Kiss Éva", "eva", u"tanár", 2, true, 0, 30);
    page_->TntLabelPageCtrl13Click(nullptr);
  }
  // Seeking by click or drag works only after SetPlaying(true). The bar's maximum is the
  // recording's length in milliseconds.
  void Playing(int32_t length) {
    frame_->ProgressBar->SetMax(length);
    frame_->SetPlaying(true);
  }
  // This keeps only SeekPlayback entries from the double's call log. rfind with position 0 is a
  // prefix test.
  std::vector<std::string> Seeks() const {
    std::vector<std::string> out;
    for (const std::string& call : voice_.Calls)
      if (call.rfind("SeekPlayback", 0) == 0) out.push_back(call);
    return out;
  }
  // These are the tick's centre and the bar's ends in frame coordinates. An offset of 352 from the
  // bar's left reaches its right end.
  int TickCentre() const { return frame_->PanelTick->Left() + frame_->PanelTick->Width() / 2; }
  int BarLeft() const { return frame_->ProgressBar->Left(); }
  int BarRight() const { return frame_->ProgressBar->Left() + frame_->ProgressBar->Width(); }

  fs::path voice_dir_;
  TFrame32* page_ = nullptr;
  TFrame_Chat3* frame_ = nullptr;
  TVoiceCommDouble voice_;
  std::vector<std::string> shown_;
  // The answer to the next question: 1 goes ahead and 2 holds back, as the delete test shows.
  int answer_ = 1;
};

// Rows follow CallRecordings, and row 1 is index 0. The grid keeps 13 rows even with three
// recordings, and the rows after them are blank.
TEST_F(CallArchiveTest, TheTabListsTheRecordingsInItsGridUnderTheTranslatedHeader) {
  Recordings();
  OpenArchive();
  ASSERT_TRUE(frame_->Visible());
  TZORVGrid* grid = frame_->ZORVGrid;
  EXPECT_EQ(grid->Cells(0, 0), Translator->Translate("FRAMECHAT#HEADER1"));
  EXPECT_EQ(grid->Cells(1, 0), Translator->Translate("FRAMECHAT#HEADER3"));
  EXPECT_EQ(grid->ColWidths(0), 128);
  EXPECT_EQ(grid->ColWidths(1), 234);
  ASSERT_EQ(page_->CallRecordings.size(), 3u);
  EXPECT_EQ(grid->RowCount(), 13);
  for (int row = 1; row <= 3; ++row) {
    const TCallRecording& r = page_->CallRecordings[static_cast<size_t>(row - 1)];
    EXPECT_EQ(grid->Cells(0, row), vcl::AnsiToWide(r.DateText));
    EXPECT_EQ(grid->Cells(1, row), r.Comment);
  }
  EXPECT_EQ(U8(grid->Cells(1, 1)), "bemutatkozás");
  EXPECT_EQ(grid->Cells(0, 4), u"");
  // The captions come from the frame's own section.
  EXPECT_EQ(U8(frame_->ZORVColorButtonPlay->Caption()), "Lejátszás");
  EXPECT_EQ(U8(frame_->ZORVColorCheckSkipGap->Caption()), "Szünetek átugrása");
  EXPECT_TRUE(frame_->ZORVColorCheckSkipGap->Checked());
}

// The list's order is that of the pairwise exchange sort, ties and letter case included.
TEST_F(CallArchiveTest, TheListIsInTheOrderOfThePairwiseExchangeSort) {
  // The texts include duplicates and entries that differ only in letter case. The random draws
  // therefore produce many ties, whose final order depends on the exact sequence of swaps.
  const char* texts[] = {"2025.01.02. 08:00:00", "2024.12.31. 23:59:59", "2025.01.02. 08:00:00 x",
                         "2025.01.02. 08:00:00 X", "2025.01.01. 10:00:00", "2026.03.01. 10:15:00",
                         "2025.01.02. 08:00:00", "2025.01.01. 10:00:00"};
  std::vector<TCallRecording> list;
  unsigned seed = 7;
  for (int i = 0; i < 60; ++i) {
    // A fixed linear congruential sequence picks a text for each of the 60 entries from its upper
    // bits. The list is the same on every run.
    seed = seed * 1103515245u + 12345u;
    TCallRecording r;
    r.Path = W("/voice/" + std::to_string(i) + ".zoa");
    r.DateText = texts[(seed >> 16) % std::size(texts)];
    list.push_back(r);
  }
  // The plain transcription: for each place, every later entry that sorts before it swaps with it.
  std::vector<TCallRecording> expected = list;
  for (size_t i = 0; i < expected.size(); ++i)
    for (size_t j = i + 1; j < expected.size(); ++j)
      if (vcl::WideCompareText(vcl::AnsiToWide(expected[i].DateText), vcl::AnsiToWide(expected[j].DateText)) > 0)
        std::swap(expected[i], expected[j]);
  // The paths are unique, so comparing them checks the exact permutation, including how tied dates
  // end up ordered.
  SortCallRecordings(list);
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(U8(list[i].Path), U8(expected[i].Path)) << i;
}

TEST_F(CallArchiveTest, PlayingStartsTheSelectedRecordingWithTheGapSetting) {
  Recordings();
  OpenArchive();
  // Row 2 selects CallRecordings[1], the 20250105 file.
  frame_->ZORVGrid->SetRow(2);
  frame_->ZORVColorCheckSkipGap->SetChecked(false);
  voice_.Calls.clear();
  // A double click first stops any playback, then starts the selected file and passes the
  // unchecked gap setting as SkipGap 0.
  frame_->ZORVGridDblClick(nullptr);
  EXPECT_EQ(voice_.Calls, (std::vector<std::string>{"StopPlayback", "StartPlayback " + U8(page_->CallRecordings[1].Path),
                                                    "SkipGap 0"}));
  voice_.Calls.clear();
  // Lellts1Click only stops the playback. The gap change that follows is sent by the check box's
  // own click handler.
  frame_->Lellts1Click(nullptr);
  frame_->ZORVColorCheckSkipGap->SetChecked(true);  // its click handler runs
  EXPECT_EQ(voice_.Calls, (std::vector<std::string>{"StopPlayback", "SkipGap 1"}));
}

// Worked example: 61500 of 125400 ms gives the label 01:02/02:05, with both times rounded to whole
// seconds. The tick offset is 61500 × 352 / 125400 = 172.6, cut to 172. Position 0 clears the
// label. A zero maximum still writes the label but leaves the tick at the bar's left.
TEST_F(CallArchiveTest, ThePositionMovesBarTickAndLabel) {
  const struct {
    const char* name;
    int32_t maximum, ms;
    const char16_t* label;
    int tickOffset;  // from the bar's left
  } cases[] = {
      {"middle", 125400, 61500, u"01:02/02:05", 172},
      {"start", 125400, 0, u"", 0},
      {"end", 125400, 125400, u"02:05/02:05", 352},
      {"rounded to whole seconds", 60000, 59499, u"00:59/01:00", 349},
      {"no length", 0, 61500, u"01:02/00:00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame_->ProgressBar->SetMax(c.maximum);
    frame_->SetPlayPosition(c.ms);
    EXPECT_EQ(frame_->ZORVSimpleLabelPlayProgress->Caption(), c.label);
    EXPECT_EQ(TickCentre(), BarLeft() + c.tickOffset);
  }
}

// The drop point maps to a time over the bar's 352 pixels: 88 / 352 × 125400 = 31350. Points past
// either end are clamped to 0 or the full length.
TEST_F(CallArchiveTest, DraggingTheTickSeeksWithinTheRecordingAndOnlyWhilePlaying) {
  const struct {
    const char* name;
    int dropAt;  // frame x, relative to the bar's left
    int32_t seek;
    int centre;  // relative to the bar's left
  } cases[] = {
      {"beyond the right end", 600, 125400, 352},
      {"beyond the left end", -300, 0, 0},
      {"on the bar", 88, 31350, 88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    voice_.Calls.clear();
    Playing(125400);
    frame_->SetPlayPosition(10000);
    // The tick is grabbed at its centre, so after the move its centre lies under the cursor.
    const int grab = frame_->PanelTick->Width() / 2;
    frame_->PanelTickMouseDown(nullptr, vcl::mbLeft, {vcl::ssLeft}, grab, 5);
    // While the drag is held, TickFollows is false. Calls to SetPlayPosition then leave the tick
    // alone, which the next steps check.
    EXPECT_FALSE(frame_->TickFollows);
    // The move event takes coordinates relative to the tick. Subtracting the tick's Left turns the
    // wanted frame position into such an x.
    const int x = BarLeft() + c.dropAt - frame_->PanelTick->Left();
    frame_->PanelTickMouseMove(nullptr, {vcl::ssLeft}, x, 5);
    EXPECT_EQ(TickCentre(), BarLeft() + c.centre);
    // The core's position does not take the tick from the user's hand.
    frame_->SetPlayPosition(20000);
    EXPECT_EQ(TickCentre(), BarLeft() + c.centre);
    // Releasing the tick sends exactly one seek. It also moves the bar and shows the two markers
    // centred on the tick, one above the bar and one below it.
    frame_->PanelTickMouseUp(nullptr, vcl::mbLeft, {}, grab, 5);
    EXPECT_TRUE(frame_->TickFollows);
    EXPECT_EQ(Seeks(), std::vector<std::string>{"SeekPlayback " + std::to_string(c.seek)});
    EXPECT_EQ(frame_->ProgressBar->Position(), c.seek);
    EXPECT_TRUE(frame_->ImageMarker1->Visible());
    EXPECT_TRUE(frame_->ImageMarker2->Visible());
    EXPECT_EQ(frame_->ImageMarker1->Left() + frame_->ImageMarker1->Width() / 2, BarLeft() + c.centre);
    EXPECT_LT(frame_->ImageMarker1->Top() + frame_->ImageMarker1->Height(), frame_->ProgressBar->Top());
    EXPECT_GT(frame_->ImageMarker2->Top(), frame_->ProgressBar->Top() + frame_->ProgressBar->Height());
  }
  // A click on the bar seeks too; entering the frame hides the markers.
  voice_.Calls.clear();
  // The click x is relative to the bar: 176 / 352 × 125400 = 62700.
  frame_->ProgressBarMouseDown(nullptr, vcl::mbLeft, {vcl::ssLeft}, 176, 4);
  EXPECT_EQ(Seeks(), std::vector<std::string>{"SeekPlayback 62700"});
  frame_->FrameEnter(nullptr);
  EXPECT_FALSE(frame_->ImageMarker1->Visible());
  EXPECT_FALSE(frame_->ImageMarker2->Visible());
}

// The frame's playing state is never set in this test, so neither a click nor a drag may seek.
TEST_F(CallArchiveTest, WhileNothingPlaysNothingSeeksAndAReleaseResetsToZero) {
  frame_->ProgressBar->SetMax(125400);
  frame_->SetPlayPosition(61500);
  ASSERT_NE(frame_->ZORVSimpleLabelPlayProgress->Caption(), u"");
  frame_->ProgressBarMouseDown(nullptr, vcl::mbLeft, {vcl::ssLeft}, 300, 4);
  // Without playback a press does not start a drag, and TickFollows stays true.
  frame_->PanelTickMouseDown(nullptr, vcl::mbLeft, {vcl::ssLeft}, 3, 5);
  EXPECT_TRUE(frame_->TickFollows);
  // The tick stays at 172, the offset of the 61500 ms position set above.
  frame_->PanelTickMouseMove(nullptr, {vcl::ssLeft}, 100, 5);
  EXPECT_EQ(TickCentre(), BarLeft() + 172);
  // Releasing the tick here resets the bar, tick, label and markers to zero rather than seeking.
  frame_->PanelTickMouseUp(nullptr, vcl::mbLeft, {}, 100, 5);
  EXPECT_TRUE(Seeks().empty());
  EXPECT_EQ(frame_->ProgressBar->Position(), 0);
  EXPECT_EQ(TickCentre(), BarLeft());
  EXPECT_EQ(frame_->ZORVSimpleLabelPlayProgress->Caption(), u"");
  EXPECT_FALSE(frame_->ImageMarker1->Visible());
}

TEST_F(CallArchiveTest, TheSendToMenuListsAtMost126PartnersAndTheAdministrator) {
  Recordings();
  // 130 partners fill more places than the menu's kSendPartners, which holds 126 since item 126 is
  // the line. The items are therefore partners 0 to 125, then a line, then the administrator.
  partnerCount_ = 130;
  for (int i = 0; i < partnerCount_; ++i) {
    TPartner& p = partners_[static_cast<size_t>(i)];
    p.Id = 5000 + i;
    p.UserName = "user" + std::to_string(i);
    // Partner 1's name equals its user name, so its caption is the bare user name and not "name
    // (user)".
    p.Name = i == 1 ? W(p.UserName) : W("Tanuló " + std::to_string(i));
  }
  // The own user stays in the menu as item 2, but clicking it sends nothing.
  partners_[2].Id = kOwnId;
  OpenArchive();
  frame_->ZORVGrid->SetRow(1);
  frame_->TntPopupMenu->OnPopup(nullptr);
  // A second popup must give the same count, because the submenu is cleared and rebuilt each time.
  frame_->TntPopupMenu->OnPopup(nullptr);  // rebuilt, not added to
  vcl::TMenuItem* menu = frame_->SendVoiceTo;
  ASSERT_EQ(menu->Count(), TFrame_Chat3::kSendPartners + 2);
  EXPECT_EQ(U8(menu->Items(0)->Caption()), "Tanuló 0 (user0)");
  EXPECT_EQ(U8(menu->Items(1)->Caption()), "user1");
  EXPECT_EQ(U8(menu->Items(125)->Caption()), "Tanuló 125 (user125)");
  EXPECT_TRUE(menu->Items(126)->IsLine());
  EXPECT_EQ(menu->Items(127)->Caption(), Translator->Translate("CAPTION#ZORVADMIN"));

  // Row 1 is selected, so every transfer carries the path of CallRecordings[0].
  const std::string path = U8(page_->CallRecordings[0].Path);
  const struct {
    const char* name;
    int item;
    std::vector<std::string> transfers;
  } cases[] = {
      {"the own user", 2, {}},
      {"a partner", 0, {"5000 user0 " + path + " Tanuló 0"}},
      {"the administrator", 127, {"1867 zorvadmin " + path + " "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    voice_.Transfers.clear();
    // The double records each transfer as "id user path name". The administrator's has an empty
    // name.
    menu->Items(c.item)->Click();
    EXPECT_EQ(voice_.Transfers, c.transfers);
  }
}

TEST_F(CallArchiveTest, DeletingARecordingRemovesItsFileAndCommentAndRebuildsTheList) {
  Recordings();
  OpenArchive();
  ASSERT_EQ(page_->CallRecordings.size(), 3u);
  // Row 1, the 20250102 file, is the one to delete.
  const WideString first = page_->CallRecordings[0].Path;
  frame_->ZORVGrid->SetRow(1);
  // Answer 2 must delete nothing. Otherwise the second pass would remove another recording and
  // leave one entry instead of two.
  for (const int answer : {2, 1}) {
    SCOPED_TRACE(answer);
    answer_ = answer;
    shown_.clear();
    frame_->MenuDeleteClick(nullptr);
    // Each pass asks the same question with button 2 as its default.
    EXPECT_EQ(shown_, std::vector<std::string>{"Q QST#VOICE_DELETE 2"});
  }
  EXPECT_FALSE(fs::exists(voice_dir_ / "20250102_080000_eva.zoa"));
  ASSERT_EQ(page_->CallRecordings.size(), 2u);
  for (const TCallRecording& r : page_->CallRecordings) EXPECT_NE(r.Path, first);
  // After the rebuild the 2026 recording has moved to row 2, and row 3 is blank.
  EXPECT_EQ(U8(frame_->ZORVGrid->Cells(1, 2)), "első óra");
  EXPECT_EQ(frame_->ZORVGrid->Cells(0, 3), u"");
  TIniFileZORV ini(W((voice_dir_ / "voice.ini").string()));
  // The deleted file's comment is removed from voice.ini, while the other comment stays.
  EXPECT_EQ(ini.ReadWideString("20250102_080000_eva.zoa", "comment", u"-"), u"-");
  EXPECT_EQ(U8(ini.ReadWideString("20260301_101500_eva.zoa", "comment", u"-")), "első óra");
}

// The recording cannot be deleted (a folder with something in it stands in its place): its comment
// stays, and the error is shown.
TEST_F(CallArchiveTest, ARecordingThatCannotBeDeletedKeepsItsComment) {
  Recordings();
  fs::remove(voice_dir_ / "20250102_080000_eva.zoa");
  // A non-empty directory under the file's name cannot be removed as a file. It is still listed,
  // which is why the list holds three.
  fs::create_directories(voice_dir_ / "20250102_080000_eva.zoa" / "foglalt");
  // Error keys are logged with an "E" prefix so their order relative to the question can be
  // checked.
  PartnerPageContext().Error = [this](const AnsiString& key) { shown_.push_back("E " + key); };
  OpenArchive();
  ASSERT_EQ(page_->CallRecordings.size(), 3u);
  ASSERT_EQ(U8(page_->CallRecordings[0].Comment), "bemutatkozás");
  frame_->ZORVGrid->SetRow(1);
  frame_->MenuDeleteClick(nullptr);
  // The question comes first and the write error second. The comment and the list are left
  // unchanged.
  EXPECT_EQ(shown_, (std::vector<std::string>{"Q QST#VOICE_DELETE 2", "E ERR#TOOLSIO_WRITE"}));
  TIniFileZORV ini(W((voice_dir_ / "voice.ini").string()));
  EXPECT_EQ(U8(ini.ReadWideString("20250102_080000_eva.zoa", "comment", u"-")), "bemutatkozás");
  EXPECT_EQ(page_->CallRecordings.size(), 3u);
}

// The core names a recording with the partner's user name in UTF-8; the partner's own name is in
// the system code page.
TEST_F(CallArchiveTest, RecordingsWithAPartnerWhoseNameHasAccentsAreListed) {
  // Only the two escaped UTF-8 names are expected. The ASCII "evi" file does not match the
  // partner's user name and is left out.
  for (const char* name : {"20250102_080000_\xC3\xA9vi.zoa", "20250103_080000_\xC3\x89VI.zoa", "20250104_080000_evi.zoa"})
    std::ofstream(voice_dir_ / name) << "ZOA";
  // The user name is passed in the system code page, while the file names on disk are UTF-8.
  const AnsiString user = vcl::WideToAnsi(u"évi");
  page_->OpenPartner(kEva, u"Kiss Éva", user, u"", 2, true, 0, 30);
  page_->TntLabelPageCtrl13Click(nullptr);
  std::vector<std::string> listed;
  for (const TCallRecording& r : page_->CallRecordings) {
    listed.push_back(fs::path(U8(r.Path)).filename().string());
    // Each listed recording keeps the user name from its file name, and that name lowers to the
    // partner's.
    EXPECT_EQ(vcl::WideLowerCase(vcl::AnsiToWide(r.UserName)), u"évi");
  }
  // The list is sorted here because only its membership is under test.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"20250102_080000_\xC3\xA9vi.zoa", "20250103_080000_\xC3\x89VI.zoa"}));
}

TEST_F(CallArchiveTest, ACommentIsStoredOnlyOnOkAndTheControlsComeBackEitherWay) {
  Recordings();
  OpenArchive();
  // Row 2 is the 20250105 recording, which has no comment, so the dialog opens empty.
  frame_->ZORVGrid->SetRow(2);
  const struct {
    const char* name;
    vcl::TModalResult result;
    const char* stored;
  } cases[] = {
      {"cancel", vcl::mrCancel, "-"},
      {"ok", vcl::mrOk, "hétfői óra, ű"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown_.clear();
    // The queued answer runs when the comment form is shown modally. It types the text and closes
    // the form with the case's result.
    hooks::QueueModalAnswer([&](vcl::TCustomForm& f) {
      auto& comment = dynamic_cast<TForm_Comment&>(f);
      EXPECT_EQ(comment.TntRichEditComment->Text(), u"");
      comment.TntRichEditComment->SetText(u"hétfői óra, ű");
      comment.SetModalResult(c.result);
    });
    frame_->MenuCommentClick(nullptr);
    // The page's controls are hidden while the dialog is open and shown again for both results.
    EXPECT_EQ(shown_, (std::vector<std::string>{"controls off", "controls on"}));
    EXPECT_FALSE(Form_Comment->Visible());
    TIniFileZORV ini(W((voice_dir_ / "voice.ini").string()));
    EXPECT_EQ(U8(ini.ReadWideString("20250105_120000_eva.zoa", "comment", u"-")), c.stored);
    // On cancel the value read back is the "-" default, so nothing was written, and the grid cell
    // stays blank.
    if (c.result == vcl::mrCancel) { EXPECT_EQ(frame_->ZORVGrid->Cells(1, 2), u""); }
  }
  EXPECT_EQ(U8(frame_->ZORVGrid->Cells(1, 2)), "hétfői óra, ű");
  // Read back as UTF-8 bytes by the list.
  std::ifstream in(voice_dir_ / "voice.ini", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The raw file holds the comment as UTF-8, the same bytes the list reads back.
  EXPECT_NE(bytes.find("comment=h\xC3\xA9tf\xC5\x91i \xC3\xB3ra, \xC5\xB1"), std::string::npos);
  // Reopening the tab reloads from disk. Index 1 is row 2.
  page_->TntLabelPageCtrl13Click(nullptr);
  EXPECT_EQ(U8(page_->CallRecordings[1].Comment), "hétfői óra, ű");
}

TEST_F(CallArchiveTest, APictureOfTheCallArchiveDuringPlayback) {
  Recordings();
  OpenArchive();
  frame_->ZORVGrid->SetRow(2);
  frame_->ZORVGridDblClick(nullptr);
  Playing(125400);
  frame_->SetPlayPosition(61500);
  // The bar click seeks to 250 / 352 of the length and shows the markers. Since no drag is held,
  // the next position moves the tick and gives the label 01:30/02:05.
  frame_->ProgressBarMouseDown(nullptr, vcl::mbLeft, {vcl::ssLeft}, 250, 4);
  frame_->SetPlayPosition(90000);
  // Pending messages are processed so that the grab sees the frame fully painted.
  vcl::Application->ProcessMessages();
  const fs::path dir = uitest::ArtifactDir() / "conversation";
  fs::create_directories(dir);
  EXPECT_TRUE(hooks::GrabToPng(page_, (dir / "chat3-playing.png").string()));
  EXPECT_TRUE(frame_->ImageMarker1->Visible());
  EXPECT_EQ(U8(frame_->ZORVSimpleLabelPlayProgress->Caption()), "01:30/02:05");
}

}  // namespace
}  // namespace callarchivetest
