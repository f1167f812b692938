// The pronunciation page on the logged-in main window with the real core library: a recording
// that could not be written, whose playback therefore fails to start, and the recordings after it.
// The core's error for the failed start is that playback's end, so the page comes back to idle and
// counts the next playback's end right.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CoreSessionFixture.h"
#include "client/drills/pages/Frame1_5.h"
#include "client/foundation/FileSystem.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class PronunciationShellTest : public shelltest::CoreSessionTest {
 protected:
  bool Idle() const {
    return Frame1_5->ZORVColorButtonMediaRecord->Enabled() && Frame1_5->ZORVColorButtonMediaPlay->Enabled() &&
           !Frame1_5->ZORVColorButtonMediaStop->Enabled() && Frame1_5->ZORVColorButtonNext->Enabled() &&
           Frame1_5->TntLabelRPP->Caption().empty();
  }
  size_t Count(const std::string& line) const {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  // Records a moment and stops, which plays the recording back.
  void RecordAndStop() {
    Frame1_5->ZORVColorButtonMediaRecord->Click();
    ASSERT_TRUE(Frame1_5->ZORVColorButtonMediaStop->Enabled());
    Frame1_5->ZORVColorButtonMediaStop->Click();
    ASSERT_EQ(Frame1_5->MediaState, 1);
  }
};

TEST_F(PronunciationShellTest, APlaybackThatCannotStartEndsAndTheNextOnesEndTooOnTheirEnds) {
  StartSession();
  ASSERT_TRUE(Form()->LeaveCurrentFrame());
  Form()->ShowPage(Frame1_5, "FRAME110#HEADER", 10015);
  ASSERT_TRUE(Frame1_5->Visible());
  const fs::path record = fs::path(foundation::ToFsPath(Form()->UserFolder)) / "record.spx";

  // The recording cannot be written where a folder stands: the file played is no recording.
  fs::create_directories(record);
  const size_t errors = Count("Callback-PLAYINFO (2)");
  RecordAndStop();
  ASSERT_TRUE(Pump([&] { return Idle(); }, 60000)) << LogText();
  EXPECT_EQ(Count("Callback-PLAYINFO (2)"), errors + 1);

  // Then the recordings are written and played, twice: each playback shows until its own end.
  fs::remove(record);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t ends = Count("Callback-PLAYINFO (1)");
    RecordAndStop();
    EXPECT_EQ(testsupport::ReadFileBytes(record).substr(0, 5), "ZORVV");
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60000)) << LogText();
    EXPECT_GT(Count("Callback-PLAYINFO (1)"), ends);
  }
}

}  // namespace
