// The progress page and the splash window, and the image module they take their pictures from.
#include <thread>

#include "DialogTestSupport.h"
#include "client/controls/FormZORVLogo.h"
#include "client/controls/FrameProgress.h"
#include "platform/vcl/Clock.h"

using namespace ctltest;

namespace {

class ProgressSplash : public ProgramTest {
 protected:
  // Builds the progress page on the test window, 425 by 69 at (10, 10).
  TFrameProgress* Page() {
    auto* p = New<TFrameProgress>(form_.get());
    p->SetParent(form_.get());
    p->SetBounds(10, 10, 425, 69);
    return p;
  }
};

TEST_F(ProgressSplash, PercentLabelShowsTheBarsPosition) {
  auto* p = Page();
  struct Case {
    int percent;
    const char16_t* label;
  };
  // Zero and negative values give an empty label, values above 100 show "100%", and Percent()
  // returns each value unchanged.
  for (const Case& c : {Case{45, u"45%"}, Case{0, u""}, Case{100, u"100%"}, Case{150, u"100%"}, Case{-5, u""},
                        Case{7, u"7%"}}) {
    p->SetPercent(c.percent);
    EXPECT_EQ(p->ZORVSimpleLabelPercent->Caption(), c.label) << c.percent;
    EXPECT_EQ(p->Percent(), c.percent) << "the value is kept as given";
  }
  // The label grows to the left: its right edge stays where the page puts it.
  p->SetPercent(45);
  // The label's right edge stays at 416 (405 + 11) whatever its width.
  EXPECT_EQ(p->ZORVSimpleLabelPercent->Left() + p->ZORVSimpleLabelPercent->Width(), 405 + 11);
  EXPECT_GT(p->ZORVSimpleLabelPercent->Width(), 11);
  const QImage img = Grab(p->ZORVSimpleLabelPercent);
  EXPECT_TRUE(InkColumns(img, TRect(0, 0, img.width(), img.height()), Dark).first >= 0) << "and it is painted";
}

TEST_F(ProgressSplash, ProgressSetsAllThreeAndAnEmptyStatusClearsTheLine) {
  auto* p = Page();
  EXPECT_EQ(p->TntLabelProgressHeader->Caption(), u"") << "empty after construction";
  // One call sets the header, the status line, the bar and, through the bar value, the percent
  // label.
  p->SetProgress(u"Bejelentkezés", u"Kapcsolódás...", 30);
  EXPECT_EQ(p->TntLabelProgressHeader->Caption(), u"Bejelentkezés");
  EXPECT_EQ(p->TntLabelProgressStatus->Caption(), u"Kapcsolódás...");
  EXPECT_EQ(p->ProgressBar->Position(), 30);
  p->SetProgress(u"Bejelentkezés", u"", 40);
  EXPECT_EQ(p->TntLabelProgressStatus->Caption(), u"");
  EXPECT_EQ(p->ZORVSimpleLabelPercent->Caption(), u"40%");
}

TEST_F(ProgressSplash, AWorkerStoresAndTheUserInterfaceThreadShows) {
  auto* p = Page();
  p->SetProgress(u"Szótár", u"", 0);
  // The worker only stores status and percent while the main thread calls RefreshView. The header
  // set before the thread started is kept.
  std::thread worker([p] {
    for (int i = 1; i <= 60; ++i) p->StoreProgress(u"Letöltés " + IntToWide(i), i);
  });
  // Reading while the worker writes is safe; the last values win once it is done.
  for (int i = 0; i < 20; ++i) p->RefreshView();
  worker.join();
  p->RefreshView();
  EXPECT_EQ(p->TntLabelProgressStatus->Caption(), u"Letöltés 60");
  EXPECT_EQ(p->ZORVSimpleLabelPercent->Caption(), u"60%");
  EXPECT_EQ(p->TntLabelProgressHeader->Caption(), u"Szótár");
}

TEST_F(ProgressSplash, SplashFadesInStepByStepAndStaysFiveSeconds) {
  // A virtual clock makes the timers run only when the test advances the time.
  vcl::ScopedVirtualClock clock;
  std::unique_ptr<TFormZORVLogo> logo(New<TFormZORVLogo>(nullptr));
  EXPECT_EQ(logo->Width(), 300);
  EXPECT_EQ(logo->Height(), 156);
  EXPECT_TRUE(logo->AlphaBlend());
  EXPECT_EQ(logo->AlphaBlendValue(), 0);
  logo->Show();
  // Each tick keeps five sixths of what is left of 255 (in single precision).
  std::vector<int> expected;
  float level = 255.0f;
  for (int i = 0; i < 40; ++i) {
    // Each level is multiplied by 5/6 in double precision, then stored as float, and the shown
    // value is 255 less the truncated level. Tick 1 gives 255 × 5/6 = 212.5, shown as 43; tick 2
    // gives 177.08, shown as 78.
    level = static_cast<float>(static_cast<double>(level) * 5 / 6);
    expected.push_back(255 - static_cast<int>(level));
  }
  const std::vector<int> first = {43, 78, 108, 133, 153, 170, 184, 196, 206, 214, 221, 227};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));
  for (int tick = 0; tick < 40; ++tick) {
    clock->Advance(100);
    app_->ProcessMessages();
    ASSERT_EQ(logo->AlphaBlendValue(), expected[static_cast<size_t>(tick)]) << "tick " << tick + 1;
    // After 30 ticks the level is about 1.07, shown as 254; after 31 it is about 0.89, which
    // truncates to 0 and shows 255.
    if (tick == 29) {
      EXPECT_LT(logo->AlphaBlendValue(), 255);
    }
    if (tick == 30) {
      EXPECT_EQ(logo->AlphaBlendValue(), 255) << "full at the 31st tick";
    }
  }
  // Forty ticks of 100 ms make 4000 ms; the minimum-show timer still runs at 4999 ms and stops at
  // 5000 ms, and the fade timer has stopped by then.
  EXPECT_TRUE(logo->TimerShowMin.Enabled()) << "4 seconds in";
  clock->Advance(999);
  app_->ProcessMessages();
  EXPECT_TRUE(logo->TimerShowMin.Enabled());
  clock->Advance(1);
  app_->ProcessMessages();
  EXPECT_FALSE(logo->TimerShowMin.Enabled());
  EXPECT_FALSE(logo->TimerBlend.Enabled());
}

TEST_F(ProgressSplash, ClickOnTheLogoStopsTheFadeWhereItIs) {
  vcl::ScopedVirtualClock clock;
  std::unique_ptr<TFormZORVLogo> logo(New<TFormZORVLogo>(nullptr));
  logo->Show();
  for (int i = 0; i < 3; ++i) {
    clock->Advance(100);
    app_->ProcessMessages();
  }
  // Three ticks reach 108, the third value of the list above.
  EXPECT_EQ(logo->AlphaBlendValue(), 108);
  vcl::testhooks::MouseClick(logo->ImageLogo, 150, 80);
  EXPECT_FALSE(logo->TimerShowMin.Enabled());
  clock->Advance(1000);
  app_->ProcessMessages();
  // A further second of time leaves the fade at 108, so the click stopped the fade timer as well.
  EXPECT_EQ(logo->AlphaBlendValue(), 108);
}

TEST_F(ProgressSplash, ImageModuleHoldsEveryListAtItsSize) {
  ASSERT_NE(DataModuleZORV, nullptr);
  for (const TImageListSpec& spec : kImageListSpecs) {
    auto* list = dynamic_cast<TImageList*>(DataModuleZORV->FindComponent(spec.name));
    ASSERT_NE(list, nullptr) << spec.name;
    EXPECT_EQ(list->Count(), spec.count) << spec.name;
    EXPECT_EQ(list->Width(), spec.width) << spec.name;
    EXPECT_EQ(list->Height(), spec.height) << spec.name;
    EXPECT_EQ(list->BkColor(), spec.bkColor) << spec.name;
    // Every picture of a list can be told from the others.
    for (int i = 0; i < list->Count(); ++i)
      for (int j = i + 1; j < list->Count(); ++j) {
        TBitmap a, b;
        list->GetBitmap(i, &a);
        list->GetBitmap(j, &b);
        EXPECT_NE(a.Image(), b.Image()) << spec.name << " pictures " << i << " and " << j;
      }
  }
  // Masked lists lay their colour under the transparent corner; unmasked ones keep their key.
  TBitmap b;
  DataModuleZORV->ImageListButton->GetBitmap(0, &b);
  EXPECT_EQ(b.Pixel(0, 0), 7976923);
  DataModuleZORV->ImageListRadio->GetBitmap(0, &b);
  EXPECT_EQ(b.Pixel(0, 0), kImageKeyColor);
}

}  // namespace
