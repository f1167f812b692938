// The recorder dialog (its clock, its three ways to ask for the end) and the time ruler's label
// placement, with a screenshot of the dialog during a recording.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <memory>

#include "editor/TimeDrawer.h"
#include "editor/UiSupport.h"
#include "editor/wndRecorder.h"
#include "support/TempDir.h"

using wavesmith::TimeDrawer;
using wavesmith::WaveFormat;
using wavesmith::wndRecorder;

namespace {

class RecorderTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
    dialog_ = std::make_unique<wndRecorder>(WaveFormat::Working(), nullptr);
    QObject::connect(dialog_.get(), &wndRecorder::stopRecord, [this] { ++stops_; });
  }
  std::unique_ptr<wndRecorder> dialog_;
  int stops_ = 0;
};

}  // namespace

TEST_F(RecorderTest, TheClockCountsTheRecordedSamples) {
  struct Case {
    std::vector<int> progress;
    uint32_t rate;
    const char* text;
  } cases[] = {
      {{48000}, 32000, "00:01.500"},
      {{640, 640, 640}, 32000, "00:00.060"},
      {{32000 * 61 + 16}, 32000, "01:01.000"},
      {{32000 * 3600 + 32000 * 5}, 32000, "60:05.000"},  // past an hour the minutes go on
      {{44100 * 2 + 441}, 44100, "00:02.014"},  // milliseconds count rate / 1000 = 44 samples
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    wndRecorder dialog(WaveFormat::Make(c.rate, 16, 1), nullptr);
    dialog.progRecord(5);
    dialog.startRecord();  // a new recording starts its clock at zero
    EXPECT_EQ(dialog.TimeText(), "00:00.000");
    for (int p : c.progress) dialog.progRecord(p);
    EXPECT_EQ(dialog.TimeText(), c.text);
  }
}

TEST_F(RecorderTest, TheButtonTheCloseBoxAndTheEndAllAskToStop) {
  dialog_->show();
  EXPECT_TRUE(dialog_->isModal() || dialog_->windowModality() == Qt::ApplicationModal);
  EXPECT_EQ(dialog_->size(), QSize(260, 130));
  dialog_->findChild<QPushButton*>()->click();
  EXPECT_EQ(stops_, 1);
  EXPECT_TRUE(dialog_->isVisible());

  // The window's close box: a close event, as the window system sends it.
  QCloseEvent close;
  QApplication::sendEvent(dialog_.get(), &close);
  EXPECT_EQ(stops_, 2);
  EXPECT_TRUE(close.isAccepted());

  dialog_->show();
  dialog_->endRecord();
  EXPECT_GE(stops_, 3);
  EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(RecorderTest, TheDialogDuringARecordingLooksRight) {
  dialog_->show();
  dialog_->startRecord();
  for (int i = 0; i < 150; ++i) dialog_->progRecord(640);  // three seconds
  EXPECT_EQ(dialog_->TimeText(), "00:03.000");
  EXPECT_TRUE(dialog_->grab().save(QString::fromStdString((editortest::ArtifactDir() / "recorder.png").string())));
}

TEST(TimeDrawerTest, LabelsAreCentredAndKeptInsideTheRuler) {
  struct Case {
    int x, w, width, left;
  } cases[] = {
      {250, 60, 500, 220},   // centred
      {0, 60, 500, 0},       // would stick out on the left
      {10, 60, 500, 0},
      {500, 60, 500, 440},   // would stick out on the right
      {480, 61, 500, 439},
      {300, 600, 500, -100}, // wider than the ruler, near its middle: starts left of it
      {250, 501, 500, -1},
      {250, 600, 500, 0},    // sticks out on both sides: the left edge wins
  };
  for (const auto& c : cases) EXPECT_EQ(TimeDrawer::LabelLeft(c.x, c.w, c.width), c.left) << c.x << " " << c.w;
}

TEST(TimeDrawerTest, PaintingDrawsEachLabelAtItsPlace) {
  editortest::EnsureWidgetsApplication();
  TimeDrawer ruler(nullptr);
  ruler.resize(300, 20);
  const QImage empty = ruler.grab().toImage();
  EXPECT_EQ(empty.pixelColor(5, 5), QColor(225, 225, 150));

  ruler.newData(0, "00:00.000");
  ruler.newData(300, "00:10.000");
  ASSERT_EQ(ruler.Labels().size(), 2);
  const QImage labelled = ruler.grab().toImage();
  // Ink at both ends: the labels were pulled inside the ruler.
  auto inkIn = [&](int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < labelled.height(); ++y)
        if (labelled.pixelColor(x, y) != QColor(225, 225, 150)) return true;
    return false;
  };
  EXPECT_TRUE(inkIn(0, 8));
  EXPECT_TRUE(inkIn(292, 300));
  EXPECT_FALSE(inkIn(120, 180));

  ruler.clearData();
  EXPECT_TRUE(ruler.Labels().isEmpty());
  EXPECT_EQ(ruler.grab().toImage(), empty);
}
