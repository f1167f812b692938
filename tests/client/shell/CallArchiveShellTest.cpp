// The call archive on the logged-in main window: the playback receivers' events reach the frame
// through the window's work items and position messages, in the order they were posted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/conversation/CoreEvents.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat3.h"
#include "client/controls/ZORVPanel.h"
#include "client/shell/support/LoggedInFixture.h"

namespace {

// The core's parameter list of one playback event: integer nodes in order.
class PlayParams {
 public:
  PlayParams& Int(const char* name, intptr_t value) {
    auto node = std::make_unique<CoreParam>();
    node->type = CPT_INTEGER;
    node->value = value;
    std::snprintf(node->name, sizeof node->name, "%s", name);
    nodes_.push_back(std::move(node));
    return *this;
  }
  CoreParamList* List() {
    for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->next = i + 1 < nodes_.size() ? nodes_[i + 1].get() : nullptr;
    list_.first = nodes_.empty() ? nullptr : nodes_[0].get();
    list_.count = static_cast<int32_t>(nodes_.size());
    return &list_;
  }

 private:
  std::vector<std::unique_ptr<CoreParam>> nodes_;
  CoreParamList list_{};
};

int32_t PlayInfo(int32_t id, int32_t length = 0) {
  PlayParams p;
  p.Int("id", id).Int("sizeinmsec", length);
  return CallbackPLAYINFO(p.List());
}

int32_t Progress(int32_t ms) {
  PlayParams p;
  p.Int("progress", ms);
  return CallbackPROGRESS(p.List());
}

class CallArchiveShellTest : public shelltest::LoggedInTest {};

TEST_F(CallArchiveShellTest, PlaybackEventsReachTheShownCallArchiveInTheirOrder) {
  ASSERT_TRUE(StartLoggedIn());
  ASSERT_NE(Frame32, nullptr);
  ASSERT_NE(Frame_Chat3, nullptr);
  Frame32->PrepareShow();
  // Hidden, the frame is left alone.
  ASSERT_FALSE(Frame_Chat3->Visible());
  PlayInfo(0);
  PlayInfo(4, 99000);
  ASSERT_TRUE(Pump([] { return true; }));
  vcl::Application->ProcessMessages();
  EXPECT_FALSE(Frame_Chat3->Playing);
  EXPECT_EQ(Frame_Chat3->ProgressBar->Max(), 100);

  Frame32->TntLabelPageCtrl13Click(nullptr);
  ASSERT_TRUE(Frame_Chat3->Visible());
  // Started, opened, two positions: the bar follows, all in order.
  PlayInfo(0);
  PlayInfo(4, 125400);
  Progress(1000);
  Progress(61500);
  ASSERT_TRUE(Pump([] { return Frame_Chat3->ZORVSimpleLabelPlayProgress->Caption() == u"01:02/02:05"; }, 5000))
      << Frame_Chat3->ProgressBar->Max() << " " << Frame_Chat3->ProgressBar->Position() << " " << Frame_Chat3->Playing
      << " " << vcl::WideToUtf8(Frame_Chat3->ZORVSimpleLabelPlayProgress->Caption());
  EXPECT_TRUE(Frame_Chat3->Playing);
  EXPECT_EQ(Frame_Chat3->ProgressBar->Max(), 125400);
  EXPECT_EQ(Frame_Chat3->ProgressBar->Position(), 61500);

  // A last position and the end, posted together: the end's reset comes after the position.
  Progress(90000);
  PlayInfo(1);
  ASSERT_TRUE(Pump([] { return !Frame_Chat3->Playing; }));
  vcl::Application->ProcessMessages();
  EXPECT_EQ(Frame_Chat3->ProgressBar->Position(), 0);
  EXPECT_EQ(Frame_Chat3->ZORVSimpleLabelPlayProgress->Caption(), u"");
}

}  // namespace
