// Showing a window without activating it, under a real X server on its own and under a window
// manager, driven by real clicks and keys: the window opens in front, not minimised, while the
// keys typed around it stay in the edit that had them, its first showing and a later one alike;
// a click on it activates it, and so does an ordinary showing afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ScreenInput.h"
#include "UiTestSupport.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Strings.h"
#include "support/XServer.h"

namespace {

const bool g_xserverForActivation = testsupport::RunUnderPrivateXServer();

class WindowActivationTest : public uitest::FormTest, public ::testing::WithParamInterface<testsupport::Desktop> {
 protected:
  void SetUp() override {
    if (GetParam() == testsupport::Desktop::kWindowManager) wm_.emplace();
    FormTest::SetUp();
    edit_ = Add<vcl::TEdit>(form_.get(), 10, 10, 300, 21);
    // Owned, so it belongs to the active window: a window manager is readiest to focus that.
    other_ = vcl::New<vcl::TForm>(form_.get());
    other_->SetBounds(200, 200, 300, 150);
    auto* button = vcl::New<vcl::TButton>(other_);
    button->SetParent(other_);
    button->SetBounds(10, 10, 100, 25);
    button->OnClick = [this](vcl::TObject*) { ++buttonClicks_; };
    ASSERT_TRUE(Pump([this] { return form_->Active() && uitest::Exposed(form_.get()); }));
  }
  std::string Text() const { return vcl::WideToUtf8(edit_->Text()); }
  // The keys to the edit, by a click on it.
  void ClickTheEdit() {
    input_.Click(edit_, 250, 10);
    ASSERT_TRUE(Pump([this] { return form_->Active() && edit_->Focused(); }));
  }

  std::optional<testsupport::WindowManager> wm_;  // ends after the windows
  uitest::ScreenInput input_;
  vcl::TEdit* edit_ = nullptr;
  vcl::TForm* other_ = nullptr;  // freed with the form
  int buttonClicks_ = 0;          // its button, focused when it is active: Space and Enter click it
};

INSTANTIATE_TEST_SUITE_P(Desktops, WindowActivationTest, testsupport::Desktops(), testsupport::DesktopName);

TEST_P(WindowActivationTest, AWindowShownInactiveLeavesTheKeysWhereTheyWereUntilClickedOrShownPlainly) {
  const char* showings[] = {"the first showing", "shown again after hiding"};
  for (const char* showing : showings) {
    SCOPED_TRACE(showing);
    other_->Hide();
    edit_->SetText(u"");
    ClickTheEdit();
    input_.Type("a");
    ASSERT_TRUE(Pump([this] { return Text() == "a"; })) << Text();

    other_->ShowInactive();
    ASSERT_TRUE(Pump([this] { return uitest::Exposed(other_); }));
    EXPECT_FALSE(other_->Widget()->isMinimized());
    input_.Type("b c");
    input_.Key("Return");
    EXPECT_TRUE(Pump([this] { return Text() == "ab c"; })) << Text();
    EXPECT_EQ(buttonClicks_, 0);
    EXPECT_TRUE(edit_->Focused());
    EXPECT_TRUE(form_->Active());
    EXPECT_FALSE(other_->Active());

    // Beside its button.
    input_.Click(other_, 250, 100);
    EXPECT_TRUE(Pump([this] { return other_->Active(); }));
  }

  SCOPED_TRACE("an ordinary showing afterwards");
  other_->Hide();
  ClickTheEdit();
  other_->Show();
  ASSERT_TRUE(Pump([this] { return uitest::Exposed(other_) && other_->Active(); }));
  const int clicks = buttonClicks_;
  input_.Type(" ");
  EXPECT_TRUE(Pump([&] { return buttonClicks_ == clicks + 1; }));
  EXPECT_EQ(Text(), "ab c");
}

}  // namespace
