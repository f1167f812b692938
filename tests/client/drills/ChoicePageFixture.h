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

#include "DrillPageSupport.h"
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

constexpr int32_t kUser = 7;
constexpr uint32_t kVersion = 0x42000011u;
constexpr int64_t kLesson = 500;

// The learned-language text, then the own-language translations.
struct Word {
  int64_t id;
  const char* text;
  std::vector<std::pair<int64_t, const char*>> own;
};
// Look-alikes of one another.
const Word kApple{101, "apple", {{1012, "alma"}, {1013, "almafa"}}};
const Word kApply{102, "apply", {{1022, "alkalmaz"}}};
const Word kAmple{103, "ample", {{1032, "bőséges"}}};
const Word kMaple{104, "maple", {{1042, "juhar"}}};
const Word kPear{105, "pear", {{1052, "körte"}}};
// "to go" has a single look-alike with a blank: "to do".
const Word kGo{106, "to go", {{1062, "megy"}}};
const Word kDo{107, "to do", {{1072, "csinál"}}};
// No own-language translation: one translation id.
const Word kCat{108, "cat", {}};
inline int64_t DstId(const Word& w) { return w.id * 10; }

using PageClock = drilltest::PageClock;
using Window = drilltest::Window;

class ChoicePages : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    vcl::SetClock(&clock_);
    for (const char* d : {"DATA", "LESSON", "ARCHIVE", "user"}) fs::create_directories(tmp_.path() / d);
    data_ = std::make_unique<TDataTools>(Folder("DATA"), kVersion);
    std::vector<int64_t> items;
    for (const Word* w : {&kApple, &kApply, &kAmple, &kMaple, &kPear, &kGo, &kDo, &kCat}) {
      TDic* dic = nullptr;
      ASSERT_TRUE(data_->AddWord(0, "s", w->id, 1, false, 0, 0, dic));
      ASSERT_TRUE(data_->SetDstTranslation(dic, 0, w->id, DstId(*w), vcl::Utf8ToWide(w->text), u"",
                                           u"a short explanation", u"", u"", false, 0, 0));
      items.push_back(DstId(*w));
      for (const auto& [id, text] : w->own) {
        ASSERT_TRUE(data_->AddSrcTranslation(dic, 0, w->id, id, vcl::Utf8ToWide(text), false, 0, 0));
        items.push_back(id);
      }
    }
    data_->Random = [this](int32_t n) { return rng_.Random(n); };
    lessons_ = std::make_unique<TLessonTools>(Folder("LESSON"), kVersion);
    ASSERT_TRUE(lessons_->CreateLesson(1, u"Gyümölcs", kLesson, 0, 0, u"", 0, u"", u"", u"", u""));
    ASSERT_TRUE(lessons_->AddItems(items, kLesson));
    history_ = std::make_unique<THistoryQTools>(Folder("ARCHIVE"));

    TDrillsContext dc;
    dc.DataTools = [this] { return data_.get(); };
    dc.LessonTools = [this] { return lessons_.get(); };
    dc.VoiceStore = [] { return nullptr; };
    dc.UserLangId = [] { return kUser; };
    dc.TrainingLevel = [] { return 0; };
    dc.ExecSQL = [](const AnsiString&, bool) { return false; };
    dc.OpenSQL = [](const AnsiString&, vcl::TStrings&, bool) { return false; };
    dc.Random = [this](int32_t n) { return rng_.Random(n); };
    dc.Message = [this](const AnsiString& key) { messages_.push_back(key); };
    drills_ = std::make_unique<TFormZORVDrills>(std::move(dc));
    SetMainWindowServices(&window_);

    // The tick and the cross told apart by their colours; the lower left pixel is the transparent one.
    for (auto [picture, colour] : {std::pair{&yes_, vcl::TColor(0x00A000)}, std::pair{&no_, vcl::TColor(0x0000E0)}}) {
      picture->Bitmap()->SetSize(17, 17);
      picture->Bitmap()->Canvas()->Brush()->SetColor(colour);
      picture->Bitmap()->Canvas()->FillRect(vcl::TRect(0, 0, 17, 17));
      picture->Bitmap()->Canvas()->SetPixel(0, 16, vcl::clWhite);
    }

    TDrillContext& c = DrillContext();
    c.Drills = [this] { return drills_.get(); };
    c.DataTools = [this] { return data_.get(); };
    c.LessonTools = [this] { return lessons_.get(); };
    c.HistoryQTools = [this] { return history_.get(); };
    c.UserLangId = [] { return kUser; };
    c.LearnedLangCode = [] { return AnsiString("ENG"); };
    c.PlayWordSound = [this](const int64_t* ids, int count, bool wait, bool bre, bool eng, bool own, int64_t dst) {
      sounds_.push_back(SoundLine("snd", ids, count, wait, bre, eng, own, dst));
    };
    c.PlayWordSoundLength = [this](const int64_t* ids, int count, int* length, bool wait, bool bre, bool eng, bool own,
                                   int64_t dst) {
      sounds_.push_back(SoundLine(length ? "len" : "snd", ids, count, wait, bre, eng, own, dst));
      if (length) *length = voiceMs_;
    };
    c.ShowWordPicture = [this](vcl::TImage*, int64_t id) { pictures_.push_back(id); };
    c.PlaySpelling = [this](const WideString& word, int* speed, bool wait) {
      sounds_.push_back("spell " + vcl::WideToUtf8(word) + (wait ? " w1" : " w0"));
      speed_ = speed;
    };
    c.StopSpelling = [this] { ++stops_; };
    c.ExecSQLAsync = [this](const AnsiString& s) { statements_.push_back(s); };
    c.Message = [this](const AnsiString& key) { messages_.push_back(key); };
    c.Question = [](const AnsiString&, int) { return 2; };
    c.SpeedPicture = [this](bool lit) { return lit ? &on_ : &off_; };
    c.ResultPicture = [this](bool right) { return right ? &yes_ : &no_; };
    c.Random = [this](int32_t n) { return rng_.Random(n); };
    c.VoiceComm = [this] { return &voice_; };
    c.UserFolder = [this] { return Folder("user"); };
    c.MeasureText = [](const WideString& text, const vcl::TFont*, int size, int& height, int& width) {
      height = size + 5;
      width = static_cast<int>(text.size()) * size / 3;
    };
    on_.Bitmap()->SetSize(13, 13);  // the speed steps told apart by their sizes
    off_.Bitmap()->SetSize(12, 12);

    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);  // the buttons' pictures
    Translator = new TTranslate(vcl::Utf8ToWide(std::string(std::getenv("ZORV_DATA_DIR")) + "/zorv"));
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
    form_.reset(vcl::New<vcl::TForm>(nullptr));
    form_->SetBounds(0, 0, 660, 420);
    form_->Show();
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
    Frame1 = nullptr;
    Frame1_5 = nullptr;
    DrillContext() = TDrillContext();
    SetMainWindowServices(nullptr);
    drills_.reset();
    vcl::SetClock(nullptr);
    UiTest::TearDown();
  }
  static std::string SoundLine(const char* kind, const int64_t* ids, int count, bool wait, bool bre, bool eng,
                               bool own, int64_t dst) {
    std::ostringstream s;
    s << kind << " ";
    for (int i = 0; i < count; ++i) s << (i ? "," : "") << ids[i];
    if (count == 0) s << (ids ? "empty" : "-");
    s << " w" << wait << " b" << bre << " e" << eng << " o" << own << " d" << dst;
    return s.str();
  }
  WideString Folder(const char* sub) { return vcl::Utf8ToWide((tmp_.path() / sub).string() + "/"); }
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

  std::vector<TQuestionRecord> History() {
    THistoryQTools::TRows rows;
    if (!fs::exists(tmp_.path() / "ARCHIVE" / "question.lst")) return {};
    EXPECT_TRUE(history_->LoadList(rows));
    std::vector<TQuestionRecord> out;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) out.push_back(it->Value);  // oldest first
    return out;
  }
  static bool Holds(const TQuestionTools::TItemList& list, int64_t id) {
    for (const auto& i : list)
      if (i->WordId == id) return true;
    return false;
  }
  static bool InErrors(TQuestionTools* q, int64_t id) { return Holds(q->ActiveErrors, id) || Holds(q->WaitingErrors, id); }
  std::vector<std::string> TakeSounds() { return std::exchange(sounds_, {}); }
  void Shot(vcl::TControl* page, const char* name) {
    EXPECT_TRUE(vcl::testhooks::GrabToPng(page, (uitest::ArtifactDir() / name).string()));
  }
  // Moves virtual time and lets due timers and posted messages run.
  void Pass(uint64_t ms) {
    clock_.Advance(ms);
    app_->ProcessMessages();
    app_->ProcessMessages();
  }

  PageClock clock_;
  TRandom rng_{20240611};
  std::unique_ptr<TDataTools> data_;
  std::unique_ptr<TLessonTools> lessons_;
  std::unique_ptr<THistoryQTools> history_;
  std::unique_ptr<TFormZORVDrills> drills_;
  Window window_;
  TVoiceCommDouble voice_;
  HWND window_handle_ = nullptr;
  vcl::TPicture on_, off_, yes_, no_;
  std::unique_ptr<vcl::TForm> form_;
  TFrame1_2* choice_ = nullptr;
  TFrame1_4* hear_ = nullptr;
  TFrame1_5* speak_ = nullptr;
  int voiceMs_ = 1200;
  int stops_ = 0;
  int* speed_ = nullptr;
  std::vector<std::string> sounds_;
  std::vector<int64_t> pictures_;
  std::vector<AnsiString> statements_, messages_;
};

}  // namespace choicepages
