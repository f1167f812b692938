// The call archive on the logged-in main window: the playback receivers' events reach the frame
// through the window's work items and position messages, in the order they were posted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreSessionFixture.h"
#include "client/conversation/CoreEvents.h"
#include "client/conversation/pages/Frame32.h"
#include "client/conversation/pages/FrameChat3.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/VoiceComm.h"
#include "client/foundation/FileSystem.h"
#include "client/shell/support/LoggedInFixture.h"
#include "support/CoreParams.h"
#include "support/DataFileBytes.h"
#include "support/LeakCheck.h"
#include "testbed/comm/CommPeer.h"

namespace {

int32_t PlayInfo(int32_t id, int32_t length = 0) {
  testsupport::CoreParams p;
  p.Int("id", id).Int("sizeinmsec", length);
  return CallbackPLAYINFO(p.List());
}

int32_t Progress(int32_t ms) {
  testsupport::CoreParams p;
  p.Int("progress", ms);
  return CallbackPROGRESS(p.List());
}

class CallArchiveShellTest : public shelltest::LoggedInTest {};

class CallArchivePlaybackTest : public shelltest::CoreSessionTest {
 protected:
  // A call recording of the given length: the header, then per 20 ms one silent wide-band packet
  // of each side.
  std::filesystem::path WriteCallRecording(const std::string& name, int ms) {
    std::string bytes(432, '\0');
    bytes.replace(0, 5, "ZORVA");
    bytes[6] = 1;  // version
    bytes[8] = 1;  // connection type: wide band, 70-byte packets
    bytes.replace(12, 18, "2026.01.01. 12:00");
    bytes.replace(236, 3, "eva");
    static const char kSilence[] =
        "369d1b9a20000168e8e8e8e8e8e8e88400b4747474747474744c005a3a3a3a3a3a3a3a30002d1d1d1d1d1d1d1d1b3b60ababab"
        "abab0ababababab0ababababab0ababababab7";
    std::string packet;
    for (size_t i = 0; i + 1 < sizeof kSilence - 1; i += 2)
      packet.push_back(static_cast<char>(std::stoi(std::string(kSilence + i, 2), nullptr, 16)));
    for (int step = 0; step < ms / 20; ++step) bytes += packet + packet;
    const auto path = std::filesystem::path(foundation::ToFsPath(Form()->VoiceArchiveFolder)) / name;
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }
};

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

TEST_F(CallArchivePlaybackTest, ARecordingPlaysFromTheGridAndTheCoresEventsMoveTheFrameInOrder) {
  StartSession();
  WriteCallRecording("20260101_120000_eva.zoa", 4000);
  Frame32->PrepareShow();
  Frame32->PartnerUserName = "eva";
  Frame32->TntLabelPageCtrl13Click(nullptr);
  ASSERT_EQ(Frame32->CallRecordings.size(), 1u);
  ASSERT_TRUE(Frame_Chat3->Visible());
  Frame_Chat3->ZORVGrid->SetRow(1);
  Frame_Chat3->ZORVGridDblClick(nullptr);
  // Opened: the bar takes the recording's length; then the positions move it; the end stops it
  // and puts it back to 0.
  // The core's own reckoning of the length: within a step or two of the 4 s written.
  ASSERT_TRUE(Pump([] { return Frame_Chat3->ProgressBar->Max() >= 3960; }, 30000))
      << "STATE max=" << Frame_Chat3->ProgressBar->Max() << " visible=" << Frame_Chat3->Visible() << "\n" << LogText();
  int furthest = 0;
  bool played = false;
  ASSERT_TRUE(Pump(
      [&] {
        played = played || Frame_Chat3->Playing;
        if (Frame_Chat3->Playing) furthest = std::max(furthest, Frame_Chat3->ProgressBar->Position());
        // Ended: the core said so, and its end reached the frame.
        return LogText().find("Callback-PLAYINFO (1)") != std::string::npos && !Frame_Chat3->Playing;
      },
      60000))
      << "STATE played=" << played << " furthest=" << furthest << " at=" << Frame_Chat3->ProgressBar->Position() << "\n" << LogText();
  EXPECT_TRUE(played);
  EXPECT_GT(furthest, 0);
  EXPECT_LE(furthest, Frame_Chat3->ProgressBar->Max());
  vcl::Application->ProcessMessages();
  EXPECT_EQ(Frame_Chat3->ProgressBar->Position(), 0);
  EXPECT_EQ(Frame_Chat3->ZORVSimpleLabelPlayProgress->Caption(), u"");
}

}  // namespace
