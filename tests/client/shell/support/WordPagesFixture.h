#pragma once
// The word pages (the dictionary page and the lesson-words browser) on the main window logged in as
// the demo learner, in virtual time held still: the tests move it. The voice and picture calls of
// the pages are recorded (the picture is still shown), and words and lessons of the test's own are
// added to the learner's stores.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/lessons/pages/WordListPage.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/support/LoggedInFixture.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/TestHooks.h"

namespace shelltest {

class WordPagesTest : public LoggedInTest {
 public:
  struct Word {
    int64_t id = 0, dst = 0;
    std::vector<int64_t> src;
  };

 protected:
  // A voice the page asked for: the learned-language id and the own-language ids.
  struct Voice {
    int64_t dst;
    std::vector<int64_t> src;
  };

  // The demo media a test shows. The downloaders fetch all of it after the login, which takes
  // most of a test's time: those a test does not need are stopped instead of awaited.
  enum class Media { None, Pictures };

  // Logged in, the after-login page left, the downloaders ended (the pictures downloaded when asked
  // for), the recorders in place and the clock held.
  void LogInAndRecord(Media media = Media::None) {
    ASSERT_TRUE(StartLoggedIn());
    ASSERT_TRUE(Form()->LeaveCurrentFrame());
    ASSERT_TRUE(EndDownloaders(media == Media::Pictures));
    TWordPagesContext& c = WordPagesContext();
    c.PlayWordSound = [this](const int64_t* ids, int32_t count, int64_t dst) {
      voices_.push_back({dst, std::vector<int64_t>(ids, ids + count)});
    };
    auto show = c.ShowWordPicture;
    c.ShowWordPicture = [this, show](vcl::TImage* image, int64_t wordId) {
      pictures_.push_back(wordId);
      show(image, wordId);
    };
    HoldClock(true);
  }

  void Advance(uint64_t ms) {
    (*clock_)->Advance(ms);
    vcl::Application->ProcessMessages();
  }

  TDataTools& Data() { return *Form()->DataTools; }
  TLessonTools& Lessons() { return *Form()->LessonTools; }

  // A word of everyone (owner 0) unless told, with its learned-language text and own texts.
  Word AddWord(const std::u16string& text, const std::vector<std::u16string>& own, int32_t owner = 0,
               bool deleted = false) {
    Word w;
    w.id = nextId_;
    w.dst = nextId_ + 1;
    nextId_ += 100;
    TDic* dic = nullptr;
    EXPECT_TRUE(Data().AddWord(owner, "", w.id, 3, false, 0, 0, dic));
    EXPECT_TRUE(Data().SetDstTranslation(dic, owner, w.id, w.dst, text, u"", u"explained " + text, u"", u"",
                                         deleted, 0, 0));
    for (size_t i = 0; i < own.size(); ++i) {
      w.src.push_back(w.dst + 1 + static_cast<int64_t>(i));
      EXPECT_TRUE(Data().AddSrcTranslation(dic, owner, w.id, w.src.back(), own[i], false, 0, 0));
    }
    return w;
  }
  // A lesson of the learner with these translation ids.
  int64_t AddLesson(const std::u16string& name, int32_t sortNumber, const std::vector<int64_t>& items,
                    bool selected = false) {
    const int64_t id = nextLesson_++;
    EXPECT_TRUE(Lessons().CreateLesson(sortNumber, name, id, 0, 0, u"", selected ? 1 : 0, u"", u"", u"", u""));
    if (!items.empty()) {
      EXPECT_TRUE(Lessons().AddItems(items, id));
    }
    return id;
  }

  void Grab(vcl::TControl* control, const char* name) {
    const std::filesystem::path dir(ZORV_TEST_ARTIFACTS);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(vcl::testhooks::GrabToPng(control, (dir / name).string()));
  }

  std::vector<Voice> voices_;
  std::vector<int64_t> pictures_;

 private:
  int64_t nextId_ = 7000000;
  int64_t nextLesson_ = 8000001;
};

}  // namespace shelltest
