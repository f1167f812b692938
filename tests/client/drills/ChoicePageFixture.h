#pragma once
// The fixture of the multiple-choice, hear-and-choose and pronunciation pages: a dictionary whose
// words have written look-alikes (so that the wrong-answer choice finds some, or too few), one
// lesson, a seeded generator, a recording of what the pages ask of the main window, a stand-in for
// the voice binding, and virtual time that the fades' sleeps and the tests' waits move.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DrillPageFixture.h"
#include "VoiceCommDouble.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/pages/Frame1_2.h"
#include "client/drills/pages/Frame1_4.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/UiTestSupport.h"

namespace choicepages {

namespace fs = std::filesystem;

using drilltest::DstId;
using drilltest::kLesson;
using drilltest::kUser;
using drilltest::Word;

// Every word has the same explanation.
constexpr const char* kExplained = "a short explanation";
// Look-alikes of one another.
const Word kApple{101, "apple", {{1012, "alma"}, {1013, "almafa"}}, kExplained};
const Word kApply{102, "apply", {{1022, "alkalmaz"}}, kExplained};
const Word kAmple{103, "ample", {{1032, "bőséges"}}, kExplained};
const Word kMaple{104, "maple", {{1042, "juhar"}}, kExplained};
const Word kPear{105, "pear", {{1052, "körte"}}, kExplained};
// "to go" has a single look-alike with a blank: "to do".
const Word kGo{106, "to go", {{1062, "megy"}}, kExplained};
const Word kDo{107, "to do", {{1072, "csinál"}}, kExplained};
// No own-language translation: one translation id.
const Word kCat{108, "cat", {}, kExplained};

class ChoicePages : public drilltest::DrillPageFixture {
 protected:
  void SetUp() override {
    DrillPageFixture::SetUp();
    fs::create_directories(tmp_.path() / "user");
    SetUpStores({&kApple, &kApply, &kAmple, &kMaple, &kPear, &kGo, &kDo, &kCat});
    if (HasFatalFailure()) return;
    data_->Random = [this](int32_t n) { return rng_.Random(n); };

    // The tick and the cross told apart by their colours; the lower left pixel is the transparent one.
    for (auto [picture, colour] : {std::pair{&yes_, vcl::TColor(0x00A000)}, std::pair{&no_, vcl::TColor(0x0000E0)}}) {
      picture->Bitmap()->SetSize(17, 17);
      picture->Bitmap()->Canvas()->Brush()->SetColor(colour);
      picture->Bitmap()->Canvas()->FillRect(vcl::TRect(0, 0, 17, 17));
      picture->Bitmap()->Canvas()->SetPixel(0, 16, vcl::clWhite);
    }

    TDrillContext& c = DrillContext();
    c.PlayWordSoundLength = [this](const int64_t* ids, int count, int* length, bool wait, bool bre, bool eng, bool own,
                                   int64_t dst) {
      sounds_.push_back(SoundLine(length ? "len" : "snd", ids, count, wait, bre, eng, own, dst));
      if (length) *length = voiceMs_;
    };
    c.Question = [](const AnsiString&, int) { return 2; };
    c.SpeedPicture = [this](bool lit) { return lit ? &on_ : &off_; };
    c.ResultPicture = [this](bool right) { return right ? &yes_ : &no_; };
    c.Random = [this](int32_t n) { return rng_.Random(n); };
    c.VoiceComm = [this] { return &voice_; };
    c.UserFolder = [this] { return Folder("user"); };
    on_.Bitmap()->SetSize(13, 13);  // the speed steps told apart by their sizes
    off_.Bitmap()->SetSize(12, 12);

    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);  // the buttons' pictures
    Translator = new TTranslate(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
    ShowForm();
    choice_ = vcl::New<TFrame1_2>(form_.get());
    hear_ = vcl::New<TFrame1_4>(form_.get());
    Frame1_5 = speak_ = vcl::New<TFrame1_5>(form_.get());
    Frame1 = vcl::New<TFrame1>(form_.get());  // where "< Vissza" leads
    for (vcl::TFrame* p : {static_cast<vcl::TFrame*>(choice_), static_cast<vcl::TFrame*>(hear_),
                           static_cast<vcl::TFrame*>(speak_)}) {
      p->SetParent(form_.get());
      p->SetVisible(false);
    }
    // The main window's WM_USER+300: the pronunciation page hears of the end while it shows.
    window_handle_ = vcl::AllocateHWnd([](TMessage& m) {
      if (m.Msg == TVoiceComm::kPlayFinished && Frame1_5 && Frame1_5->Visible()) Frame1_5->MediaStopped();
    });
    voice_.PlaybackWindow = window_handle_;
  }
  void TearDown() override {
    vcl::DeallocateHWnd(window_handle_);
    form_.reset();
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    delete Translator;
    Translator = nullptr;
    Frame1_5 = nullptr;
    DrillPageFixture::TearDown();
  }
  std::string RecordFile() { return (tmp_.path() / "user" / "record.spx").string(); }

  // Starts a session on the page (start runs its Start) with the words in pool 1 of the picker
  // it uses (instance: 0 .. 2), and presses its Next once, as the launcher does.
  template <class Page, class StartFn>
  TQuestionTools* Begin(Page* page, size_t instance, StartFn start, std::vector<const Word*> words) {
    drills_->SaveAndFreeTray(false);  // a fresh picker for every session
    page->SetVisible(true);
    EXPECT_TRUE(start());
    TQuestionTools* q = drills_->QuestionTools[instance].get();
    for (const Word* w : words) q->AddWord(1, w->id);
    page->ZORVColorButtonNextClick(nullptr);
    return q;
  }
  TQuestionTools* BeginChoice(std::vector<const Word*> words) {
    return Begin(choice_, 0, [this] { return choice_->Start(); }, std::move(words));
  }
  TQuestionTools* BeginHear(int32_t direction, int32_t kind, std::vector<const Word*> words) {
    return Begin(hear_, kind == 1 ? 1 : 0, [&] { return hear_->Start(direction, kind); }, std::move(words));
  }
  TQuestionTools* BeginSpeak(std::vector<const Word*> words) {
    return Begin(speak_, 2, [this] { return speak_->Start(); }, std::move(words));
  }

  // The slot (0 .. 3) that shows the given text, -1 when none does.
  static int SlotOf(const TChoiceDrillPage* page, const WideString& text) {
    for (int k = 0; k < TChoiceDrillPage::kSlots; ++k)
      if (page->LabelAnswer[static_cast<size_t>(k)]->Caption() == text) return k;
    return -1;
  }
  static int RightSlot(const TChoiceDrillPage* page) { return SlotOf(page, page->SlotTexts[0]); }
  static int WrongSlot(const TChoiceDrillPage* page) {
    for (int k = 0; k < TChoiceDrillPage::kSlots; ++k)
      if (page->LabelAnswer[static_cast<size_t>(k)]->Caption() != page->SlotTexts[0]) return k;
    return -1;
  }
  // A result image shows the tick (true) or the cross.
  static bool ShowsTick(const TChoiceDrillPage* page, int slot) {
    return page->ImageResult[static_cast<size_t>(slot)]->Picture()->Bitmap()->Canvas()->Pixel(8, 8) == 0x00A000;
  }
  static void Key(TChoiceDrillPage* page, char16_t key) {
    const char16_t sent = key;
    page->EditClickKeyPress(nullptr, key);
    const bool consumed = sent == 13 || (sent >= u'a' && sent <= u'd') || (sent >= u'A' && sent <= u'D');
    EXPECT_EQ(key == 0, consumed) << static_cast<int>(sent);
  }
  static void Ctrl(TChoiceDrillPage* page) {
    uint16_t key = 17;
    page->EditClickKeyDown(nullptr, key, {});
  }

  // The pronunciation page writes no history: no file is no record.
  std::vector<TQuestionRecord> History() {
    if (!fs::exists(tmp_.path() / "ARCHIVE" / "question.lst")) return {};
    return DrillPageFixture::History();
  }
  // Moves virtual time and lets due timers and posted messages run.
  void Pass(uint64_t ms) {
    clock_.Advance(ms);
    app_->ProcessMessages();
    app_->ProcessMessages();
  }

  TVoiceCommDouble voice_;
  HWND window_handle_ = nullptr;
  vcl::TPicture on_, off_, yes_, no_;
  TFrame1_2* choice_ = nullptr;
  TFrame1_4* hear_ = nullptr;
  TFrame1_5* speak_ = nullptr;
  int voiceMs_ = 1200;
};

}  // namespace choicepages
