#pragma once
// The base of the drill page fixtures: a dictionary of the test's words in one lesson, the history
// file, the drills' part of the main window over them, a seeded generator, virtual time that a
// sleep moves at once, and a drill context whose common callbacks record what the pages ask of the
// main window (voices, pictures, spellings, statements, messages). Each fixture adds its pages and
// the callbacks only its pages use.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DrillPageSupport.h"
#include "client/controls/MainWindowServices.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/DrillPage.h"
#include "client/drills/pages/Frame1.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/UiTestSupport.h"

namespace drilltest {

constexpr int32_t kUser = 7;
constexpr uint32_t kVersion = 0x42000011u;
constexpr int64_t kLesson = 500;

// A word of the dictionary: the learned-language translation first, then the own-language ones.
struct Word {
  int64_t id;
  const char* text;
  std::vector<std::pair<int64_t, const char*>> own;
  const char* explanation = "";
  const char* example = "";
};
inline int64_t DstId(const Word& w) { return w.id * 10; }

class DrillPageFixture : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    vcl::SetClock(&clock_);
  }
  void TearDown() override {
    form_.reset();
    Frame1 = nullptr;
    DrillContext() = TDrillContext();
    SetMainWindowServices(nullptr);
    drills_.reset();
    vcl::SetClock(nullptr);
    UiTest::TearDown();
  }

  // The stores with the words in one lesson (every translation of each), the drills' part of the
  // window and the drill context's common callbacks.
  void SetUpStores(std::initializer_list<const Word*> words) {
    for (const char* d : {"DATA", "LESSON", "ARCHIVE"}) std::filesystem::create_directories(tmp_.path() / d);
    data_ = std::make_unique<TDataTools>(Folder("DATA"), kVersion);
    std::vector<int64_t> items;
    for (const Word* w : words) {
      TDic* dic = nullptr;
      ASSERT_TRUE(data_->AddWord(0, "s", w->id, 1, false, 0, 0, dic));
      ASSERT_TRUE(data_->SetDstTranslation(dic, 0, w->id, DstId(*w), vcl::Utf8ToWide(w->text), u"",
                                           vcl::Utf8ToWide(w->explanation), vcl::Utf8ToWide(w->example), u"",
                                           false, 0, 0));
      items.push_back(DstId(*w));
      for (const auto& [id, text] : w->own) {
        ASSERT_TRUE(data_->AddSrcTranslation(dic, 0, w->id, id, vcl::Utf8ToWide(text), false, 0, 0));
        items.push_back(id);
      }
    }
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
    c.ShowWordPicture = [this](vcl::TImage*, int64_t id) { pictures_.push_back(id); };
    c.PlaySpelling = [this](const WideString& word, int* speed, bool wait) {
      sounds_.push_back("spell " + vcl::WideToUtf8(word) + (wait ? " w1" : " w0"));
      speed_ = speed;
    };
    c.StopSpelling = [this] { ++stops_; };
    c.ExecSQLAsync = [this](const AnsiString& s) { statements_.push_back(s); };
    c.Message = [this](const AnsiString& key) { messages_.push_back(key); };
    // 10 px per character at size 30, a line 5 px higher than the size.
    c.MeasureText = [](const WideString& text, const vcl::TFont*, int size, int& height, int& width) {
      height = size + 5;
      width = static_cast<int>(text.size()) * size / 3;
    };
  }
  // The window the pages are made in, shown.
  void ShowForm() {
    form_.reset(vcl::New<vcl::TForm>(nullptr));
    form_->SetBounds(0, 0, 660, 420);
    form_->Show();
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

  std::vector<TQuestionRecord> History() {
    THistoryQTools::TRows rows;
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

  PageClock clock_;
  TRandom rng_{20240611};
  std::unique_ptr<TDataTools> data_;
  std::unique_ptr<TLessonTools> lessons_;
  std::unique_ptr<THistoryQTools> history_;
  std::unique_ptr<TFormZORVDrills> drills_;
  Window window_;
  std::unique_ptr<vcl::TForm> form_;
  int stops_ = 0;
  int* speed_ = nullptr;
  std::vector<std::string> sounds_;
  std::vector<int64_t> pictures_;
  std::vector<AnsiString> statements_, messages_;
};

}  // namespace drilltest
