// Popup menus under a real X server, driven by real clicks and keys: whatever way a menu closes,
// the keyboard goes back to the control that had it before the menu opened, whether the menu
// belongs to that control or to a panel beside it; a press on a control that takes no focus
// leaves the focus where it was, also when the control lies on a frame (a tab stop). On the bare
// server and under a window manager.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ScreenInput.h"
#include "UiTestSupport.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Strings.h"
#include "support/XServer.h"

namespace {

const bool g_xserver = testsupport::RunUnderPrivateXServer();

class PopupFocusTest : public uitest::FormTest, public ::testing::WithParamInterface<testsupport::Desktop> {
 protected:
  void SetUp() override {
    if (GetParam() == testsupport::Desktop::kWindowManager) wm_.emplace();
    FormTest::SetUp();
    frame_ = Add<vcl::TFrame>(form_.get(), 0, 0, 400, 200);
    frame_->SetVisible(true);
    edit_ = Add<vcl::TTntRichEdit>(frame_, 10, 10, 300, 21);
    panel_ = Add<vcl::TPanel>(frame_, 320, 10, 8, 9);
    panel_->SetBevelOuter(vcl::bvNone);
    panel_->SetCaption(u"");
    for (vcl::TWinControl* owner : {static_cast<vcl::TWinControl*>(panel_), static_cast<vcl::TWinControl*>(edit_)}) {
      auto* menu = vcl::New<vcl::TPopupMenu>(form_.get());
      for (const char16_t* caption : {u"<1>", u"<2>"}) {
        auto* item = vcl::New<vcl::TMenuItem>(form_.get());
        item->SetCaption(caption);
        item->OnClick = [this](vcl::TObject* s) { edit_->SetSelText(static_cast<vcl::TMenuItem*>(s)->Caption()); };
        menu->Items()->Add(item);
      }
      owner->SetPopupMenu(menu);
    }
    ASSERT_TRUE(Pump([this] { return form_->Active() && uitest::Exposed(form_.get()); }));
  }
  std::string Text() const { return vcl::WideToUtf8(edit_->Text()); }

  std::optional<testsupport::WindowManager> wm_;  // ends after the windows
  uitest::ScreenInput input_;
  vcl::TFrame* frame_ = nullptr;
  vcl::TTntRichEdit* edit_ = nullptr;
  vcl::TPanel* panel_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Desktops, PopupFocusTest, testsupport::Desktops(), testsupport::DesktopName);

TEST_P(PopupFocusTest, KeysAfterAPopupMenuGoToTheControlThatHadThem) {
  enum Close { kNoMenu, kItemClicked, kItemByKeys, kEscape, kClickOutside };
  struct Case {
    const char* name;
    bool onPanel;
    Close close;
    const char* inserted;
  };
  const Case cases[] = {
      {"the panel clicked", true, kNoMenu, ""},
      {"the panel's menu, an item clicked", true, kItemClicked, "<2>"},
      {"the panel's menu, an item chosen with the keys", true, kItemByKeys, "<1>"},
      {"the panel's menu closed with Escape", true, kEscape, ""},
      {"the panel's menu closed by a click beside it", true, kClickOutside, ""},
      {"the edit's own menu, an item clicked", false, kItemClicked, "<2>"},
      {"the edit's own menu closed with Escape", false, kEscape, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_->SetText(u"");
    input_.Click(edit_, 5, 10);
    ASSERT_TRUE(Pump([this] { return edit_->Focused(); }));
    input_.Type("aa");
    ASSERT_TRUE(Pump([this] { return Text() == "aa"; })) << Text();

    const int button = c.close == kNoMenu ? 1 : 3;
    if (c.onPanel)
      input_.Click(panel_, 4, 4, button);
    else
      input_.Click(edit_, 40, 10, button);
    QMenu* menu = nullptr;
    if (c.close != kNoMenu) {
      ASSERT_TRUE(Pump([] { return uitest::ShownMenu() != nullptr; }));
      menu = uitest::ShownMenu();
    }
    switch (c.close) {
      case kNoMenu:
        break;
      case kItemClicked: {
        const QPoint p = uitest::MenuEntry(menu, 1);
        input_.ClickAt(p);
        break;
      }
      case kItemByKeys:
        input_.Key("Down");
        input_.Key("Return");
        break;
      case kEscape:
        input_.Key("Escape");
        break;
      case kClickOutside: {
        const QPoint p = input_.OnScreen(form_.get(), 300, 300);
        input_.ClickAt(p);
        break;
      }
    }
    ASSERT_TRUE(Pump([] { return uitest::ShownMenu() == nullptr; }));
    const std::string before = std::string("aa") + c.inserted;
    ASSERT_TRUE(Pump([&] { return Text() == before; })) << Text();

    input_.Type("bB");
    EXPECT_TRUE(Pump([&] { return Text() == before + "bB"; })) << Text();
    EXPECT_TRUE(edit_->Focused());
  }
}

}  // namespace
