// The waveform view: its geometry (adoption, points and start, zooms), offscreen mouse scripts
// against its real player on the simulated devices in virtual time (what range the player was
// given and what the device played), the selection's playback, recording through the recorder
// dialog, the values it reports, and its painting: the envelope from the summary equals the
// per-column scan pixel for pixel, with a screenshot of the view over its time ruler.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "editor/EngineSupport.h"
#include "editor/TimeDrawer.h"
#include "editor/UiSupport.h"
#include "editor/WaveForm.h"
#include "editor/qzPlayer.h"
#include "editor/wndRecorder.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "platform/media/WaveOut.h"
#include "support/TempDir.h"

using editortest::Await;
using editortest::Drive;
using editortest::SendMouse;
using wavesmith::qzPlayer;
using wavesmith::WaveForm;
using wavesmith::WaveFormat;

namespace {

constexpr int kW = 500;
constexpr int kH = 200;
constexpr int kRate = 32000;
// 8 × 1280 bytes is eight buffers of 640 16-bit samples, each 20 ms at 32000 Hz.
constexpr size_t kLeadBytes = 8 * 1280;  // the player's eight zero buffers

std::vector<short> Ramp(int n) {
  std::vector<short> s(n);
  // Values run from 1 to 30000 and never reach zero, so trimming trailing zeros in Played cannot
  // cut into a ramp.
  for (int i = 0; i < n; ++i) s[i] = static_cast<short>(1 + i % 30000);
  return s;
}

// A signal whose envelope changes along the wave: a triangle tone whose period sweeps, under a
// slow swell, with noise and clicks.
// Written straight into the view's buffer: a ten-minute wave is 19.2 million samples.
void Varied(QVector<short>& s, int n) {
  // The buffer is resized in place and filled through its data pointer, so the ten-minute wave is
  // never copied.
  s.resize(n);
  short* out = s.data();
  uint32_t noise = 12345;
  int phase = 0;
  int swell = 0, period = 100;
  for (int i = 0; i < n; ++i) {
    // Every 4096 samples the swell is recomputed from a slow sine, and the period steps through 40
    // to 199.
    if (i % 4096 == 0) {
      swell = static_cast<int>(10000 + 9000 * std::sin(i * (0.7 / kRate)));
      period = 40 + (i / 4096) % 160;
    }
    // A linear congruential generator seeded with 12345 makes the noise, so every run produces the
    // same wave.
    noise = noise * 1664525u + 1013904223u;
    phase = (phase + 1) % period;
    // The triangle runs between -swell and +swell over one period.
    const int tri = std::abs(2 * phase - period) * 2 * swell / period - swell;
    // noise >> 21 gives 0..2047; subtracting 1024 centres it on -1024..1023.
    int v = tri + static_cast<int>(noise >> 21) - 1024;
    // Every 99991 samples a full-scale click replaces the sample, with the sign alternating and
    // starting at i = 0 with -32768; the clamp keeps the sum of tone and noise within 16 bits.
    if (i % 99991 == 0) v = (i / 99991) % 2 ? 32767 : -32768;
    out[i] = static_cast<short>(std::clamp(v, -32768, 32767));
  }
}

class WaveFormTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
    // Every test gets a new view at kW × kH with counters on its signals; moved_ keeps only the
    // last MouseMoved report.
    view_ = std::make_unique<WaveForm>();
    view_->resize(kW, kH);
    QObject::connect(view_.get(), &WaveForm::StartChanged, [this](int) { ++startChanged_; });
    QObject::connect(view_.get(), &WaveForm::PlaybackStopped, [this] { ++stopped_; });
    QObject::connect(view_.get(), &WaveForm::PlaybackStarted, [this] { ++started_; });
    QObject::connect(view_.get(), &WaveForm::PlaybackProgress, [this](int n) { progress_.push_back(n); });
    QObject::connect(view_.get(), &WaveForm::MouseMoved, [this](int s, int ms, int v) { moved_ = {s, ms, v}; });
  }
  void TearDown() override { editortest::DestroyOnThisThread(view_, *clock_); }

  void Load(const std::vector<short>& wave) {
    auto& samples = view_->samples();
    // The wave is copied into the view's own buffer, and ReInitialize then adopts it at the
    // working format, which resets the view and the selection.
    samples.resize(static_cast<int>(wave.size()));
    std::copy(wave.begin(), wave.end(), samples.begin());
    view_->ReInitialize(WaveFormat::Working());
  }
  void Click(int x) {
    SendMouse(*view_, QEvent::MouseButtonPress, x, kH / 2);
    SendMouse(*view_, QEvent::MouseButtonRelease, x, kH / 2);
  }
  void Drag(int from, int to) {
    SendMouse(*view_, QEvent::MouseButtonPress, from, kH / 2);
    // The drag passes through the midpoint, so the view sees two moves before the release.
    SendMouse(*view_, QEvent::MouseMove, (from + to) / 2, kH / 2);
    SendMouse(*view_, QEvent::MouseMove, to, kH / 2);
    SendMouse(*view_, QEvent::MouseButtonRelease, to, kH / 2);
  }
  qzPlayer::Range Range() { return view_->player()->PlayRange(); }
  void ExpectInsideTheWave(const qzPlayer::Range& r) {
    const int size = view_->samples().size();
    EXPECT_GE(r.start, 0);
    EXPECT_LT(r.start, size);
    EXPECT_GE(r.length, 1);
    EXPECT_LE(r.start + r.length, size);
  }
  bool PlayingAfter(size_t refills) {
    // Drive is given the virtual clock and waits until the view plays and has reported at least
    // refills progress signals.
    return Drive(*clock_, [&] { return view_->IsPlaying() && progress_.size() >= refills; });
  }
  bool StopAndWait() {
    // The stop count is taken first, so only a stop that comes after this call satisfies the wait.
    const int before = stopped_;
    view_->StopPlayback();
    return Drive(*clock_, [&] { return stopped_ > before && !view_->IsPlaying(); });
  }
  std::string Played() {
    auto sessions = out_->Sessions();
    std::string pcm = sessions.empty() ? std::string() : sessions.back().pcm;
    while (pcm.size() >= 2 && pcm[pcm.size() - 1] == 0 && pcm[pcm.size() - 2] == 0) pcm.resize(pcm.size() - 2);
    return pcm;
  }
  QAction* Action(const char* text) {
    for (auto* a : view_->findChildren<QAction*>())
      if (a->text() == text) return a;
    return nullptr;
  }

  vcl::ScopedVirtualClock clock_{0};
  media::ScopedSimulatedOutput out_{true};
  media::ScopedSimulatedInput in_{media::ToneSignal(440, 6000)};
  std::shared_ptr<media::MemoryMicControl> mic_ = std::make_shared<media::MemoryMicControl>(20000);
  media::ScopedMicControl micScope_{mic_};
  std::unique_ptr<WaveForm> view_;
  int startChanged_ = 0, stopped_ = 0, started_ = 0;
  std::vector<int> progress_;
  struct Moved {
    int sample = 0, msec = 0, value = 0;
  } moved_;
};

}  // namespace

// --- geometry

TEST_F(WaveFormTest, AnAdoptedWaveIsShownWholeWithTheMiddleThirdSelected) {
  struct Case {
    int size, selStart, selEnd, points;
  } cases[] = {{300, 100, 200, 1000}, {3000, 1000, 2000, 3000}, {320000, 106666, 213333, 320000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Load(Ramp(c.size));
    EXPECT_EQ(view_->selectionStart(), c.selStart);
    EXPECT_EQ(view_->selectionEnd(), c.selEnd);
    EXPECT_EQ(view_->start(), 0);
    EXPECT_EQ(view_->pointsToDraw(), c.points);
  }
}

TEST_F(WaveFormTest, PointsToDrawKeepTheCentreAndStayWithinTwiceTheWidthAndTheWave) {
  Load(Ramp(100000));
  enum Kind { Points, Start };
  struct Step {
    Kind kind;
    int value, start, points;
  } steps[] = {
      {Points, 50000, 25000, 50000},  {Points, 10000, 45000, 10000}, {Points, 100, 49500, 1000},
      {Points, 999, 49500, 1000},     {Start, 99500, 99000, 1000},   {Points, 20000, 80000, 20000},
      {Start, -5, 0, 20000},          {Points, 200000, 0, 100000},   {Points, 0, 49500, 1000},
  };
  // Trace: 10000 points keep the centre at 50000, so start is 45000; 100 and 999 rise to 1000;
  // start 99500 is held at 99000 = size − points; 20000 points around 99500 would end past the
  // wave, so start drops to 80000; 200000 is cut to the wave's 100000.
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.kind == Points ? "points " : "start ") << s.value);
    if (s.kind == Points)
      view_->setPointsToDraw(s.value);
    else
      view_->setStart(s.value);
    EXPECT_EQ(view_->start(), s.start);
    EXPECT_EQ(view_->pointsToDraw(), s.points);
    EXPECT_GE(view_->pointsToDraw(), 2 * kW);
  }
}

TEST_F(WaveFormTest, TheSameStartIsAnnouncedOnce) {
  Load(Ramp(100000));
  view_->setPointsToDraw(10000);
  const int before = startChanged_;
  view_->setStart(5000);
  view_->setStart(5000);
  // A repeated start is announced only once; any new value is announced again.
  EXPECT_EQ(startChanged_, before + 1);
  view_->setStart(5001);
  EXPECT_EQ(startChanged_, before + 2);
}

TEST_F(WaveFormTest, ZoomByCentresTheSelection) {
  struct Case {
    double factor;
    int points, start;
  } cases[] = {{0.8, 240000, 30000}, {0.5, 150000, 75000}, {0.3, 90000, 99999}, {1.2, 300000, 0}};
  // Points are the wave's 300000 × factor, placed around the selection's middle at 150000: 0.8
  // gives 240000 from 30000; 1.2 would be 360000 and is cut to the whole wave from 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    Load(Ramp(300000));  // selection 100000 .. 200000
    view_->ZoomBy(c.factor);
    EXPECT_EQ(view_->pointsToDraw(), c.points);
    EXPECT_EQ(view_->start(), c.start);
  }
}

TEST_F(WaveFormTest, TheContextMenuZoomsAroundTheSampleUnderThePointer) {
  struct Case {
    const char* action;
    int x, points;
  } cases[] = {{"Zoom in", 100, 15000}, {"Zoom out", 100, 45000}, {"Zoom in", 430, 15000}, {"Zoom out", 0, 45000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.action << " at " << c.x);
    Load(Ramp(300000));
    view_->setPointsToDraw(30000);
    view_->setStart(100000);
    SendMouse(*view_, QEvent::MouseMove, c.x + 1, kH - 5);
    SendMouse(*view_, QEvent::MouseMove, c.x, kH - 5);
    // under is the sample at the pointer's column: x = 100 gives 100000 + 100 × 30000 / 500 =
    // 106000; after the zoom that sample must sit at the view's centre.
    const int under = view_->start() + c.x * view_->pointsToDraw() / kW;
    ASSERT_NE(Action(c.action), nullptr);
    Action(c.action)->trigger();
    // In these cases Zoom in halves the 30000 points and Zoom out multiplies them by 1.5.
    EXPECT_EQ(view_->pointsToDraw(), c.points);
    EXPECT_EQ(view_->start() + view_->pointsToDraw() / 2, under);
  }
}

TEST_F(WaveFormTest, KeysOnlyAskForANewStartOrPointCount) {
  Load(Ramp(100000));
  view_->setPointsToDraw(10000);
  view_->setStart(50000);
  int asked = 0;
  QObject::connect(view_.get(), &WaveForm::StartChanged, [&](int s) { asked = s; });
  QObject::connect(view_.get(), &WaveForm::PointsToDrawChanged, [&](int p) { asked = p; });
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int asked;
  } cases[] = {{Qt::Key_Plus, Qt::NoModifier, 9000},     {Qt::Key_Minus, Qt::NoModifier, 11000},
               {Qt::Key_Left, Qt::NoModifier, 49000},    {Qt::Key_Left, Qt::ShiftModifier, 40000},
               {Qt::Key_Right, Qt::NoModifier, 51000},   {Qt::Key_Right, Qt::ShiftModifier, 60000}};
  for (const auto& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
    QApplication::sendEvent(view_.get(), &e);
    // Keys only emit the requested value: plus and minus ask for a tenth fewer or more points
    // (9000, 11000), arrows move start by a tenth of the view (1000) and, with Shift, by a whole
    // view (10000).
    EXPECT_EQ(asked, c.asked) << c.key;
    EXPECT_EQ(view_->start(), 50000);
    EXPECT_EQ(view_->pointsToDraw(), 10000);
  }
}

// --- mouse scripts against the player

TEST_F(WaveFormTest, AClickPlaysAroundTheLinesOrToTheSelectionEnd) {
  // 10 s over 500 columns: 640 samples a column; the lines at columns 166 and 333.
  Load(Ramp(10 * kRate));
  struct Case {
    const char* what;
    int x, start, length;
  } cases[] = {
      {"start line", 167, 106666, 4 * kRate},
      {"end line", 334, 213333 - 4 * kRate, 4 * kRate},
      {"between the lines", 250, 160000, 213333 - 160000},
      {"right of the end line", 400, 256000, 10 * kRate - 256000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Click on 10 s over 500 columns: column 167 is within reach of the start line and plays 4 s
    // from 106666; column 334 plays the 4 s that end at 213333; column 250 plays from sample
    // 160000 to the selection end; column 400 plays from 256000 to the wave's end.
    Click(c.x);
    const auto r = Range();
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.position, 0);
    // Each case must reach at least one refill and then stop fully before the next click.
    ASSERT_TRUE(PlayingAfter(1));
    ASSERT_TRUE(StopAndWait());
  }
}

TEST_F(WaveFormTest, AClickOnTheStartLineRestartsARunningPlaybackThere) {
  Load(Ramp(10 * kRate));
  view_->PlaySelection();
  ASSERT_TRUE(PlayingAfter(4));
  auto r = Range();
  // PlaySelection starts at the selection start, and after four refills playback has moved past
  // it.
  EXPECT_EQ(r.start, 106666);
  EXPECT_GT(r.position, 0);
  const int before = r.position;
  Click(166);  // within 2 pixels of the start line: a forced jump to the same first sample
  r = Range();
  EXPECT_EQ(r.start, 106666);
  EXPECT_EQ(r.length, 4 * kRate);
  // Back to the first sample; a buffer the device handed back before the click may already have
  // been filled again from there by the output thread.
  EXPECT_LT(r.position, before);
  EXPECT_TRUE(view_->IsPlaying());
}

TEST_F(WaveFormTest, TheEndLineAtOneAndAHalfSecondsPlaysFourSecondsFromTheFirstSample) {
  const auto wave = Ramp(10 * kRate);
  Load(wave);
  int announced = -1;
  QObject::connect(view_.get(), &WaveForm::changedJelolesEnd, [&](int e) { announced = e; });
  Drag(333, 75);  // the end line to 75 × 640 = 48000: 1.5 s
  EXPECT_EQ(view_->selectionEnd(), 48000);
  EXPECT_EQ(announced, 48000);
  Click(75);
  const auto r = Range();
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.length, 4 * kRate);
  ASSERT_TRUE(Drive(*clock_, [&] { return stopped_ > 0 && !view_->IsPlaying(); }, 100));
  const std::string played = Played();
  // The device must have played the eight zero lead buffers and then the wave's first 4 s, byte
  // for byte; Difference returns an empty string when the two match.
  const std::string want =
      std::string(kLeadBytes, '\0') + std::string(reinterpret_cast<const char*>(wave.data()), 4 * kRate * 2);
  EXPECT_EQ(editortest::Difference(played, want), "");
}

TEST_F(WaveFormTest, DraggingTheStartLineToColumnZeroSetsItToOne) {
  Load(Ramp(10 * kRate));
  int announced = -1;
  QObject::connect(view_.get(), &WaveForm::changedJelolesStart, [&](int s) { announced = s; });
  Drag(166, 0);
  // Column 0 would be sample 0, but the start line stops at sample 1, and that value is also the
  // one announced.
  EXPECT_EQ(view_->selectionStart(), 1);
  EXPECT_EQ(announced, 1);
  EXPECT_FALSE(view_->IsPlaying());  // a drag plays only when a playback runs
}

TEST_F(WaveFormTest, AStartDraggedPastTheEndWhilePlayingGivesThePlayerOnlyTheWave) {
  Load(Ramp(10 * kRate));
  view_->PlaySelection();
  ASSERT_TRUE(PlayingAfter(2));
  // Column 499 lies past the end line, so the start ends up after the end; the range given to the
  // player must still lie within the wave.
  Drag(166, 499);  // past the end line: the selection is reversed
  EXPECT_GT(view_->selectionStart(), view_->selectionEnd());
  ExpectInsideTheWave(Range());
  SendMouse(*view_, QEvent::MouseMove, 400, kH / 2);
  view_->findChildren<QAction*>();
  ASSERT_NE(Action("Place selection start"), nullptr);
  // The pointer at column 400 picks the place for the start, again past the end line.
  Action("Place selection start")->trigger();  // placed past the end line too
  ExpectInsideTheWave(Range());
  ASSERT_TRUE(Drive(*clock_, [&] { return stopped_ > 0 && !view_->IsPlaying(); }, 100));
  // No progress report may reach the wave's 320000 samples.
  for (int p : progress_) EXPECT_LT(p, 10 * kRate);
}

TEST_F(WaveFormTest, ClicksOnAShortWavePlayOnlyItsSamples) {
  // 300 samples over 500 columns: the view shows 1000, two a column; the selection is 100 .. 200.
  struct Case {
    int x;
    bool plays;
    int start, length;
  } cases[] = {{20, true, 40, 160},    // to the selection end
               {50, true, 100, 200},   // the start line: four seconds, cut at the wave's end
               {100, true, 0, 300},    // the end line: from the first sample
               {150, false, 0, 0},     // the wave's end: nothing left to play
               {400, false, 0, 0},     // right of the wave
               {499, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Load(Ramp(300));
    // The session count is taken before the click, so a click that plays nothing must leave it
    // unchanged.
    const auto sessions = out_->Sessions().size();
    Click(c.x);
    if (c.plays) {
      const auto r = Range();
      EXPECT_EQ(r.start, c.start);
      EXPECT_EQ(r.length, c.length);
      ExpectInsideTheWave(r);
      ASSERT_TRUE(Drive(*clock_, [&] { return stopped_ > 0 && !view_->IsPlaying(); }, 100));
    } else {
      EXPECT_EQ(out_->Sessions().size(), sessions);
      EXPECT_FALSE(view_->IsPlaying());
    }
  }
}

TEST_F(WaveFormTest, ASelectionOf160MsOrLessIsNotPlayed) {
  struct Case {
    int size;
    bool plays;
  } cases[] = {{15360, false}, {15363, true}};  // selections of 5120 and 5121 samples
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Load(Ramp(c.size));
    const int before = stopped_;
    view_->PlaySelection();
    if (c.plays) {
      EXPECT_EQ(stopped_, before);
      EXPECT_EQ(Range().length, 5121);
      ASSERT_TRUE(Drive(*clock_, [&] { return stopped_ > before && !view_->IsPlaying(); }, 100));
      EXPECT_GT(started_, 0);
    } else {
      EXPECT_EQ(stopped_, before + 1);
      EXPECT_FALSE(view_->IsPlaying());
      EXPECT_TRUE(out_->Sessions().empty());
    }
  }
}

TEST_F(WaveFormTest, PauseAndUnpauseFollowThePlayer) {
  Load(Ramp(10 * kRate));
  int paused = 0, unpaused = 0;
  QObject::connect(view_.get(), &WaveForm::PlaybackPaused, [&] { ++paused; });
  QObject::connect(view_.get(), &WaveForm::PlaybackUnpaused, [&] { ++unpaused; });
  // UnPausePlayback while nothing is paused emits nothing.
  view_->UnPausePlayback();  // not paused: nothing
  EXPECT_EQ(unpaused, 0);
  view_->PlaySelection();
  ASSERT_TRUE(PlayingAfter(2));
  view_->PausePlayback();
  EXPECT_TRUE(view_->IsPaused());
  EXPECT_EQ(paused, 1);
  // PlaySelection on a paused view unpauses it, and the unpause is counted once.
  view_->PlaySelection();  // unpauses first
  EXPECT_FALSE(view_->IsPaused());
  EXPECT_EQ(unpaused, 1);
  ASSERT_TRUE(StopAndWait());
}

// --- values

TEST_F(WaveFormTest, TimeTextIsMinutesSecondsAndMillisecondsBelowAnHour) {
  struct Case {
    int sample;
    const char* text;
  } cases[] = {{0, "00:00.000"}, {32000 * 61 + 16000, "01:01.500"}, {32000 * 3600 - 32, "59:59.999"},
               {32000 * 3600, ""}};
  for (const auto& c : cases) EXPECT_EQ(view_->TimeText(c.sample), c.text) << c.sample;
}

TEST_F(WaveFormTest, NormalizeScalesToAPeakOf30000) {
  struct Case {
    std::vector<short> wave, want;
  } cases[] = {
      {{-32768, 16384, -1, 0, 100, 32767}, {-30000, 15000, 0, 0, 91, 29999}},
      {{1000, -500, 3}, {30000, -15000, 90}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Load(c.wave);
    view_->Normalize();
    EXPECT_EQ(std::vector<short>(view_->samples().begin(), view_->samples().end()), c.want);
  }
}

TEST_F(WaveFormTest, ThePointerReportsTheSampleAsDrawnUpwardPositive) {
  struct Case {
    int size, x, index, value;
    int sample, msec, reported;
  } cases[] = {
      {1000, 100, 200, 1200, 200, 6, -1200},
      {1000, 500, 999, -7, 999, 31, 7},        // column W: the last sample
      {1000, 600, 999, -32768, 999, 31, 32768},  // past the widget: clamped to column W
      {150 * kRate, 499, 499 * 9600, 5, 499 * 9600, 149700, -5},  // ms beyond 32 bits of sample × 1000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    auto wave = Ramp(c.size);
    wave[c.index] = static_cast<short>(c.value);
    Load(wave);
    SendMouse(*view_, QEvent::MouseMove, 0, 10);
    SendMouse(*view_, QEvent::MouseMove, c.x, 10);
    // The value -32768 must be reported as 32768, which does not fit in a short.
    EXPECT_EQ(moved_.sample, c.sample);
    EXPECT_EQ(moved_.msec, c.msec);
    EXPECT_EQ(moved_.value, c.reported);
  }
}

// --- recording

TEST_F(WaveFormTest, ARecordingIsAdoptedAndNormalisedWhenTheDialogAsksToStop) {
  auto* dialog = view_->recordWnd();
  ASSERT_NE(dialog, nullptr);
  struct Case {
    const char* how;
    std::function<void()> ask;
  } cases[] = {
      {"the button", [&] { dialog->findChild<QPushButton*>()->click(); }},
      {"the close box",
       [&] {
         QCloseEvent close;
         QApplication::sendEvent(dialog, &close);
       }},
  };
  int recStopped = 0;
  uint32_t recorded = 0;
  QObject::connect(view_->player(), &qzPlayer::recStopped, view_.get(), [&] { ++recStopped; });
  // Both connections use the view as context, so they are dropped when the view goes; recorded
  // sums all recProgress counts.
  QObject::connect(view_->player(), &qzPlayer::recProgress, view_.get(), [&](int n) { recorded += n; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    view_->samples().clear();  // as the editor does before a recording
    recorded = 0;
    view_->StartRecord();
    EXPECT_TRUE(dialog->isVisible());
    // Each 20 ms of virtual time must bring 640 more recorded samples, one buffer, within Await's
    // limit.
    for (uint32_t i = 1; i <= 50; ++i) {
      clock_->Advance(20);
      ASSERT_TRUE(Await([&] { return recorded >= 640 * i; })) << i;
    }
    // The clock restarted with the recording. A later recording on the open device is announced
    // when its first buffer is back, after that buffer's progress: the clock misses those 20 ms.
    EXPECT_LE(recorded - dialog->Recorded(), 640u);
    EXPECT_EQ(dialog->TimeText(), wavesmith::wndRecorder::ClockText(dialog->Recorded(), kRate));
    const QImage whileRecording = view_->grab().toImage();

    const int stopsBefore = recStopped;
    c.ask();
    // The player's end of the recording comes after the stop, queued: the dialog's end.
    ASSERT_TRUE(Await([&] { return !dialog->isVisible() && recStopped > stopsBefore; }));
    const int size = view_->samples().size();
    // After 50 steps at least 49 buffers must have been adopted.
    EXPECT_GE(size, 49 * 640);
    EXPECT_EQ(view_->selectionStart(), size / 3);
    EXPECT_EQ(view_->selectionEnd(), 2 * size / 3);
    int peak = 0;
    for (short v : view_->samples()) peak = std::max(peak, std::abs(int(v)));
    // The adopted recording is normalised, so its peak is exactly 30000.
    EXPECT_EQ(peak, 30000);
    // The later asks of the same recording change nothing.
    const std::vector<short> after(view_->samples().begin(), view_->samples().end());
    view_->setPointsToDraw(2000);
    // A second stop request must leave both the samples and the 2000-point zoom unchanged.
    emit dialog->stopRecord();
    EXPECT_EQ(std::vector<short>(view_->samples().begin(), view_->samples().end()), after);
    EXPECT_EQ(view_->pointsToDraw(), 2000);

    // Nothing but the background while recording; the summary grown with the recording and
    // scaled with the wave draws what the scan draws.
    QImage blank(whileRecording.size(), whileRecording.format());
    blank.fill(QColor(250, 250, 200));
    // While recording, the view paints only its background colour (250, 250, 200).
    EXPECT_EQ(whileRecording, blank);
    // At the whole-wave zoom, the summary built during recording must match a fresh scan pixel for
    // pixel.
    view_->setPointsToDraw(size);
    view_->SetScanEnvelope(false);
    const QImage fromSummary = view_->grab().toImage();
    view_->SetScanEnvelope(true);
    EXPECT_EQ(view_->grab().toImage(), fromSummary);
  }
}

// --- painting

TEST_F(WaveFormTest, TheSummaryDrawsWhatTheScanDraws) {
  // Ten minutes at 32000 Hz is 19.2 million samples; the views mix odd counts, a start past the
  // end and small zooms, so clamping and column edges are both covered.
  const int size = 600 * kRate;  // ten minutes
  Varied(view_->samples(), size);
  view_->ReInitialize(WaveFormat::Working());
  struct View {
    int points, start;
  } views[] = {{size, 0}, {size / 3 + 7, 1234567}, {1000000, size}, {100003, 5000001}, {1000, 777}, {1500, size}};
  for (const auto& v : views) {
    SCOPED_TRACE(testing::Message() << v.points << " from " << v.start);
    view_->setStartAndPoints(v.start, v.points);
    view_->SetScanEnvelope(false);
    const QImage fromSummary = view_->grab().toImage();
    view_->SetScanEnvelope(true);
    const QImage fromScan = view_->grab().toImage();
    EXPECT_EQ(fromSummary, fromScan);
  }
}

TEST_F(WaveFormTest, AnEmptyViewPaintsOnlyItsBackground) {
  int cleared = 0;
  QObject::connect(view_.get(), &WaveForm::clearTimeLabels, [&] { ++cleared; });
  const QImage image = view_->grab().toImage();
  // With no wave, painting must not emit clearTimeLabels.
  EXPECT_EQ(cleared, 0);
  QImage blank(image.size(), image.format());
  blank.fill(QColor(250, 250, 200));
  EXPECT_EQ(image, blank);
  // A click on an empty view must not start playback.
  Click(100);
  EXPECT_FALSE(view_->IsPlaying());
}

TEST_F(WaveFormTest, TheViewOverItsRulerShowsLinesVeilsCursorAndTimes) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* view = view_.get();
  view->setParent(&window);
  view->setFixedSize(kW, kH);
  auto* ruler = new wavesmith::TimeDrawer(&window);
  ruler->setFixedSize(kW, 20);
  layout->addWidget(view);
  layout->addWidget(ruler);
  // The ruler receives the view's time labels through these two connections; they are the ones
  // checked below.
  QObject::connect(view, &WaveForm::clearTimeLabels, ruler, &wavesmith::TimeDrawer::clearData);
  QObject::connect(view, &WaveForm::newTimeLabel, ruler, &wavesmith::TimeDrawer::newData);

  Varied(view->samples(), 10 * kRate);
  view->ReInitialize(WaveFormat::Working());
  view->PlaySelection();
  ASSERT_TRUE(PlayingAfter(40));
  const int cursor = progress_.back();
  // Hold the cursor where it is while the picture is taken.
  view->PausePlayback();
  const QImage image = window.grab().toImage();
  EXPECT_TRUE(image.save(QString::fromStdString((editortest::ArtifactDir() / "waveform.png").string())));

  const int selStart = view->selectionStart(), selEnd = view->selectionEnd();
  const auto& labels = ruler->Labels();
  ASSERT_EQ(labels.size(), 4);
  struct Want {
    int x;
    QString text;
  } want[] = {{0, view->TimeText(0)},
              {kW, view->TimeText(10 * kRate)},
              {selStart / 640, view->TimeText(selStart)},
              {selEnd / 640, view->TimeText(selEnd)}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(labels[i].x, want[i].x);
    EXPECT_EQ(labels[i].text, want[i].text);
  }
  // At row 20 the start line is pure green and the end line pure blue.
  EXPECT_EQ(image.pixelColor(selStart / 640, 20), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(selEnd / 640, 20), QColor(0, 0, 255));
  // The cursor is a 1-pixel line drawn antialiased: red shared by its column and the one before.
  auto reddish = [&](int x) {
    const QColor c = image.pixelColor(x, 20);
    return c.red() > 240 && c.green() < 160 && c.blue() < 160;
  };
  EXPECT_TRUE(reddish(cursor / 640) && reddish(cursor / 640 - 1));
  // The veils: the envelope's black is lightened outside the selection, not inside it.
  auto darkest = [&](int x0, int x1) {
    int d = 255;
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < kH; ++y) d = std::min(d, qGray(image.pixel(x, y)));
    return d;
  };
  // Columns 200..240 lie inside the selection (columns 166..333) and reach black; the ranges
  // outside it are veiled, so no pixel there goes below 80 grey.
  EXPECT_EQ(darkest(200, 240), 0);
  EXPECT_GT(darkest(20, 150), 80);
  EXPECT_GT(darkest(350, 480), 80);
  // The view is detached before window, which lives on the stack, is destroyed; otherwise the
  // window would delete the view that view_ still owns.
  view->setParent(nullptr);
}
