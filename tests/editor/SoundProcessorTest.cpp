// The resampler of the loaders and the CD reader: lengths and pitch kept across rates, the same
// output whatever the chunk, its signals, a stop looked at once per block, and rates it cannot
// convert; and the load progress dialog's two stages and its Cancel reaching the resampler.
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "editor/LoadProgress.h"
#include "editor/LoadSupport.h"
#include "editor/SoundProcessor.h"
#include "editor/UiSupport.h"

using editortest::ClogCapture;
using editortest::RisingCrossings;
using editortest::Sine;
using wavesmith::LoadProgress;
using wavesmith::SoundProcessor;

namespace {

// What one processor's signals carried, in order.
struct Signals {
  explicit Signals(SoundProcessor& p) {
    QObject::connect(&p, &SoundProcessor::startedResample, [this](int max) { started.push_back(max); });
    QObject::connect(&p, &SoundProcessor::processResample, [this](int done) { progress.push_back(done); });
    QObject::connect(&p, &SoundProcessor::finishedResample, [this] { ++finished; });
  }
  int Consumed() const { return std::accumulate(progress.begin(), progress.end(), 0); }
  std::vector<int> started, progress;
  int finished = 0;
};

// One second of a 440 Hz tone at each input rate becomes one second at the output rate, less the
// resampler's delay (it is not drained), and still 440 periods of the tone.
TEST(SoundProcessorTest, ConvertsLengthAndPitchAtEveryRate) {
  struct Case {
    int in, out;
  };
  for (Case c : {Case{44100, 32000}, Case{32000, 32000}, Case{8000, 32000}, Case{48000, 32000}, Case{32000, 11025}}) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    SoundProcessor p;
    Signals sig(p);
    const QVector<short> in = Sine(c.in, 440, c.in);
    QVector<short> out{1, 2, 3};  // appended to, never replaced
    ASSERT_TRUE(p.Resample(in, out, c.in, c.out, 4096));

    EXPECT_EQ(out.mid(0, 3), (QVector<short>{1, 2, 3}));
    const int produced = out.size() - 3;
    EXPECT_LE(produced, c.out);
    EXPECT_GT(produced, c.out - c.out / 50) << "more than 20 ms lost";
    // Past the resampler's start-up: the tone's periods and its level.
    const int from = 3 + produced / 4;
    EXPECT_NEAR(RisingCrossings(out, from), 440.0 * (out.size() - from) / c.out, 2);
    int peak = 0;
    for (int i = from; i < out.size(); ++i) peak = std::max(peak, std::abs(int(out[i])));
    EXPECT_NEAR(peak, 10000, 400);

    EXPECT_EQ(sig.started, std::vector<int>{in.size()});
    EXPECT_EQ(sig.Consumed(), in.size());
    EXPECT_EQ(sig.finished, 1);
  }
}

TEST(SoundProcessorTest, TheChunkChangesTheStepsButNotTheOutput) {
  const QVector<short> in = Sine(20000, 1000, 8000);
  QVector<short> whole, small;
  SoundProcessor a, b;
  Signals sig(b);
  ASSERT_TRUE(a.Resample(in, whole, 8000, 32000, 131072));
  // Upsampling 4x: room for 1000 output samples takes about 250 input samples per step.
  ASSERT_TRUE(b.Resample(in, small, 8000, 32000, 1000));
  EXPECT_EQ(small, whole);
  EXPECT_GE(sig.progress.size(), 20000u / 250);
  EXPECT_LE(*std::max_element(sig.progress.begin(), sig.progress.end()), 1000);
}

TEST(SoundProcessorTest, AStopEndsAfterTheBlockInHandAndStaysUntilCleared) {
  const QVector<short> in = Sine(100000, 300, 44100);
  SoundProcessor p;
  Signals sig(p);
  QVector<short> out;
  {
    ClogCapture log;
    // The first block's progress stops it: the second block is converted, then looked at.
    auto c = QObject::connect(&p, &SoundProcessor::processResample, &p, &SoundProcessor::Stop);
    EXPECT_FALSE(p.Resample(in, out, 44100, 32000, 10000));
    QObject::disconnect(c);
    EXPECT_TRUE(log.Has("SoundProcessor::Resample(cancelled) - finishes.."));
    EXPECT_FALSE(log.Has("SoundProcessor::Resample() - finishes.."));
  }
  EXPECT_EQ(sig.finished, 0);
  EXPECT_EQ(sig.progress.size(), 1u);
  EXPECT_GT(out.size(), 10000);  // two blocks converted, both kept
  EXPECT_LE(out.size(), 20000);
  EXPECT_TRUE(p.Stopped());

  // Resample never clears the flag: the next run stops after its first block.
  QVector<short> again;
  EXPECT_FALSE(p.Resample(in, again, 44100, 32000, 10000));
  EXPECT_LE(again.size(), 10000);
  p.ClearStop();
  again.clear();
  EXPECT_TRUE(p.Resample(in, again, 44100, 32000, 10000));
  EXPECT_EQ(sig.finished, 1);
}

// A long input converted in pieces on several threads, each started early enough to fill its
// filter, equals one pass sample for sample, wherever the pieces fall (their number, the rates,
// a chunk that divides nothing evenly); the progress still counts each input sample once.
TEST(SoundProcessorTest, PiecesOnSeveralThreadsGiveWhatOnePassGives) {
  struct Case {
    int in, out, chunk, pieces;
  };
  for (Case c : {Case{44100, 32000, 65536, 7}, Case{44100, 32000, 1000, 3}, Case{48000, 32000, 4099, 5},
                 Case{8000, 32000, 777, 4}, Case{22050, 32000, 5000, 2}, Case{32000, 11025, 3001, 6},
                 Case{44056, 32000, 8192, 3}}) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out) + " / " + std::to_string(c.chunk) + " in " +
                 std::to_string(c.pieces));
    QVector<short> in = Sine(c.in * 3 + 1234, 440, c.in);
    for (int i = 0; i < in.size(); ++i) in[i] = static_cast<short>(in[i] + (i * 7919 % 4001) - 2000);  // not periodic
    SoundProcessor once, pieces;
    Signals sig(pieces);
    QVector<short> whole{1, 2, 3}, joined{1, 2, 3};
    ASSERT_TRUE(once.Resample(in, whole, c.in, c.out, c.chunk, 1));
    ASSERT_TRUE(pieces.Resample(in, joined, c.in, c.out, c.chunk, c.pieces));
    ASSERT_GT(whole.size(), c.out * 2);
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(sig.started, std::vector<int>{in.size()});
    EXPECT_EQ(sig.Consumed(), in.size());
    EXPECT_EQ(sig.finished, 1);
  }
}

// Stopped while the pieces run: what stays is one pass's output from the start on.
TEST(SoundProcessorTest, AStopInPiecesKeepsWhatWasConvertedFromTheStart) {
  const QVector<short> in = Sine(44100 * 20, 300, 44100);
  SoundProcessor once, pieces;
  QVector<short> whole, part;
  ASSERT_TRUE(once.Resample(in, whole, 44100, 32000, 4096, 1));
  pieces.Stop();
  EXPECT_FALSE(pieces.Resample(in, part, 44100, 32000, 4096, 4));
  EXPECT_LT(part.size(), whole.size());
  EXPECT_EQ(part, whole.mid(0, part.size()));
}

TEST(SoundProcessorTest, RatesTheResamplerCannotTakeConvertNothing) {
  struct Case {
    int in, out, chunk;
  };
  for (Case c : {Case{0, 32000, 65536}, Case{44100, 0, 65536}, Case{-5, 32000, 65536}, Case{44100, 32000, 0}}) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out) + " / " + std::to_string(c.chunk));
    SoundProcessor p;
    Signals sig(p);
    QVector<short> out{7};
    ClogCapture log;
    EXPECT_FALSE(p.Resample(Sine(1000, 100, 8000), out, c.in, c.out, c.chunk));
    EXPECT_EQ(out, QVector<short>{7});
    EXPECT_EQ(sig.finished, 0);
    EXPECT_TRUE(log.Has("SoundProcessor::Resample(alloc failed) - finishes.."));
  }
}

TEST(SoundProcessorTest, TracesItsArgumentsInOrder) {
  SoundProcessor p;
  QVector<short> out;
  ClogCapture log;
  ASSERT_TRUE(p.Resample(Sine(500, 100, 22050), out, 22050, 32000, 65536));
  const std::string t = log.text();
  size_t at = 0;
  for (const char* line :
       {"SoundProcessor::Resample() - begins..\n", "SoundProcessor::Resample() - in.size = 500\n",
        "SoundProcessor::Resample() - insamplerate = 22050\n", "SoundProcessor::Resample() - outsamplerate = 32000\n",
        "SoundProcessor::Resample() - speex_resampler_init() ends: ", "SoundProcessor::Resample() - tmpout: ",
        "SoundProcessor::Resample() - finishes..\n"}) {
    const size_t found = t.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << t;
    at = found + 1;
  }
}

class LoadProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { editortest::EnsureWidgetsApplication(); }
};

TEST_F(LoadProgressTest, TwoStagesEachCountFromZeroToTheirMaximum) {
  QWidget owner;
  LoadProgress d(&owner);
  EXPECT_EQ(d.windowTitle(), "Preparing audio data..");
  EXPECT_EQ(d.windowModality(), Qt::WindowModal);
  EXPECT_EQ(d.labelText(), "");

  d.loadAudioStart(1000);
  EXPECT_EQ(d.labelText(), "Loading audio data..(1/2)");
  EXPECT_EQ(d.maximum(), 1000);
  d.loadAudioProgress(300);
  d.loadAudioProgress(200);
  EXPECT_EQ(d.value(), 500);
  EXPECT_EQ(d.stageTotal(), 500);
  d.loadAudioEnd();  // the maximum reached resets and hides the dialog
  EXPECT_FALSE(d.isVisible());

  d.convertAudioStart(40);
  EXPECT_EQ(d.labelText(), "Converting audio data.. (2/2)");
  EXPECT_EQ(d.maximum(), 40);
  EXPECT_EQ(d.stageMax(), 40);
  EXPECT_EQ(d.stageTotal(), 0);
  d.convertAudioProgress(15);
  EXPECT_EQ(d.value(), 15);
  d.convertAudioProgress(10);
  EXPECT_EQ(d.value(), 25);
  d.convertAudioEnd();
  EXPECT_FALSE(d.isVisible());
}

TEST_F(LoadProgressTest, CancelWhileConvertingStopsTheResampler) {
  QWidget owner;
  LoadProgress d(&owner);
  SoundProcessor p;
  QObject::connect(&p, &SoundProcessor::startedResample, &d, &LoadProgress::convertAudioStart);
  QObject::connect(&p, &SoundProcessor::processResample, &d, &LoadProgress::convertAudioProgress);
  QObject::connect(&p, &SoundProcessor::finishedResample, &d, &LoadProgress::convertAudioEnd);
  QObject::connect(&d, &QProgressDialog::canceled, &p, &SoundProcessor::Stop);
  int calls = 0;
  LoadProgress::SetProgressHook([&](LoadProgress& dlg) {
    if (++calls == 3) dlg.findChild<QPushButton*>()->click();  // the Cancel button
  });
  QVector<short> out;
  const bool done = p.Resample(Sine(200000, 300, 44100), out, 44100, 32000, 10000);
  LoadProgress::SetProgressHook(nullptr);
  EXPECT_FALSE(done);
  EXPECT_TRUE(p.Stopped());
  EXPECT_EQ(calls, 3);  // start, first block's progress, second block: then stopped
}

}  // namespace
