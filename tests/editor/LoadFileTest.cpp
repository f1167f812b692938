// Loading sound files into the editor: the mix of a stereo pair; WAV files built chunk by chunk
// (odd sizes, extra format bytes, chunks in between or in front, damaged sizes and rates); the
// dispatch by ending; MP3 files made with LAME, a decoder set to another sample encoding, and a
// Cancel pressed while converting; the editor's own ".tsh"/".spx" files written by its own saving,
// whole and cut.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <mpg123.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/Dialogs.h"
#include "editor/LoadProgress.h"
#include "editor/LoadSupport.h"
#include "editor/SpeexCodec.h"
#include "editor/UiSupport.h"
#include "editor/WaveFileReader.h"
#include "editor/WaveForm.h"
#include "editor/wndEditor.h"
#include "platform/media/Mixer.h"
#include "platform/media/WaveDevice.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using editortest::ClogCapture;
using editortest::RisingCrossings;
using wavesmith::LoadProgress;
using wavesmith::MessageKind;
using wavesmith::wndEditor;

namespace {

// Writes the low `bytes` bytes of v, least significant first; each char keeps only the low eight
// bits of its shift, so LE(0x12345678, 2) gives the bytes 0x78, 0x56.
std::string LE(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// The size field normally counts the body, but `declared` lets a case write a size the body does
// not have, such as 0x80000000 over a few hundred bytes. No pad byte is added after an odd body.
std::string Chunk(const std::string& tag, const std::string& body, std::optional<uint32_t> declared = {}) {
  return tag + LE(declared.value_or(static_cast<uint32_t>(body.size())), 4) + body;
}

// A PCM format chunk of 16 bytes plus `extra` zero bytes. Block align and byte rate follow from
// the other fields; stereo 16-bit at 32000 gives align 4 and byte rate 128000.
std::string Fmt(int channels, uint32_t rate, int bits = 16, int extra = 0) {
  const int align = channels * bits / 8;
  return Chunk("fmt ", LE(1, 2) + LE(channels, 2) + LE(rate, 4) + LE(rate * align, 4) + LE(align, 2) + LE(bits, 2) +
                           std::string(static_cast<size_t>(extra), '\0'));
}

// The RIFF size counts the "WAVE" tag as well as the chunks, hence 4 + chunks.size().
std::string Riff(const std::string& chunks) {
  return "RIFF" + LE(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// The uint16_t cast keeps the two's-complement bits, so -1 is written as FF FF.
std::string Pcm(const std::vector<short>& samples) {
  std::string s;
  for (short v : samples) s += LE(static_cast<uint16_t>(v), 2);
  return s;
}

std::vector<short> Tone(int count, double freq, int rate, double amplitude) {
  const QVector<short> v = editortest::Sine(count, freq, rate, amplitude);
  return {v.begin(), v.end()};
}

// Interleaves two channels.
std::vector<short> Stereo(const std::vector<short>& left, const std::vector<short>& right) {
  // Takes one frame per left sample, so right must be at least as long as left.
  std::vector<short> s;
  for (size_t i = 0; i < left.size(); ++i) {
    s.push_back(left[i]);
    s.push_back(right[i]);
  }
  return s;
}

// An MP3 through libmp3lame, with the encoder's Info frame written at its start, as LAME's own
// front end writes it (it tells the decoder the encoder's delay and padding).
std::string EncodeMp3(const std::vector<short>& interleaved, int rate, int channels) {
  // Settings fixed at 128 kbit/s and quality 7; joint stereo for two channels, mono otherwise.
  lame_global_flags* g = lame_init();
  lame_set_in_samplerate(g, rate);
  lame_set_num_channels(g, channels);
  lame_set_mode(g, channels == 2 ? JOINT_STEREO : MONO);
  lame_set_brate(g, 128);
  lame_set_quality(g, 7);
  EXPECT_EQ(lame_init_params(g), 0);
  const int frames = static_cast<int>(interleaved.size()) / channels;
  // Room for the worst case lame.h gives (1.25 × samples + 7200), plus spare space for the flush.
  std::vector<unsigned char> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
  // The mono path passes a null right channel to the planar encoder.
  int n = channels == 2
              ? lame_encode_buffer_interleaved(g, const_cast<short*>(interleaved.data()), frames, out.data(),
                                               static_cast<int>(out.size()))
              : lame_encode_buffer(g, interleaved.data(), nullptr, frames, out.data(), static_cast<int>(out.size()));
  EXPECT_GE(n, 0);
  // The flush appends the frames still held in the encoder's buffers; n becomes the whole stream
  // length.
  n += lame_encode_flush(g, out.data() + n, static_cast<int>(out.size()) - n);
  std::string bytes(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
  unsigned char tag[4096];
  const size_t tagSize = lame_get_lametag_frame(g, tag, sizeof tag);
  // Overwrites the stream's first frame in place with the Info frame, which lame_get_lametag_frame
  // sizes to match.
  bytes.replace(0, tagSize, reinterpret_cast<char*>(tag), tagSize);
  lame_close(g);
  return bytes;
}

// MixStereoSample against plain arithmetic: C++ division truncates toward zero.
TEST(MixStereoSampleTest, TruncatesEachChannelTowardZeroAndClampsTheSum) {
  struct Case {
    short l, r;
    int gain;
  };
  for (Case c : {Case{1000, 3000, 64}, Case{-1, -1, 64}, Case{-3, 0, 64}, Case{3, -3, 64}, Case{-255, -129, 64},
                 Case{-32768, -32768, 64}, Case{32767, 32767, 64}, Case{32767, 32767, 128}, Case{-32768, -32768, 128},
                 Case{-32768, 32767, 128}, Case{20000, 20000, 100}, Case{-20000, -30000, 100}, Case{5, -7, 0}}) {
    // Each channel is scaled and truncated on its own before the sum. For (-255, -129, 64): -127 +
    // -64 = -191, where scaling the sum would give -192. For (32767, 32767, 128) the sum 65534
    // clamps to 32767.
    const int expected = std::clamp(c.l * c.gain / 128 + c.r * c.gain / 128, -32768, 32767);
    EXPECT_EQ(wavesmith::MixStereoSample(c.l, c.r, c.gain), expected) << c.l << " " << c.r << " x" << c.gain;
  }
}

class LoadFileTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
    // Only the first "Converting" stage of a load is recorded, because of the < 0 guard; the cases
    // reset convertMax_ to -1 before each load.
    LoadProgress::SetProgressHook([this](LoadProgress& d) {
      if (d.labelText().startsWith("Converting") && convertMax_ < 0) convertMax_ = d.stageMax();
      if (onProgress_) onProgress_(d);
    });
  }
  void TearDown() override {
    // The hooks are static, so they are cleared here or they would outlive the fixture. The editor
    // is then destroyed on this thread with the virtual clock.
    LoadProgress::SetProgressHook(nullptr);
    wndEditor::SetDecoderSetupHook(nullptr);
    editortest::DestroyOnThisThread(editor_, *clock_);
  }
  wndEditor& Editor() {
    // Built on first use; later cases in a test reuse the same editor.
    if (!editor_) editor_ = std::make_unique<wndEditor>();
    return *editor_;
  }
  QString Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteFileBytes(tmp_.path() / name, bytes);
    return Path(name);
  }
  // decodeName turns the local 8-bit file name into a QString.
  QString Path(const std::string& name) const { return QFile::decodeName((tmp_.path() / name).c_str()); }
  const QVector<short>& Wave() { return Editor().wave()->samples(); }
  int Peak() {
    int p = 0;
    // The int cast keeps -32768 from overflowing, so its magnitude counts as 32768.
    for (short v : Wave()) p = std::max(p, std::abs(int(v)));
    return p;
  }

  vcl::ScopedVirtualClock clock_{0};
  media::ScopedSimulatedOutput out_{true};
  media::ScopedSimulatedInput in_{media::ToneSignal(440, 6000)};
  std::unique_ptr<wndEditor> editor_;
  std::vector<std::string> messages_;
  int convertMax_ = -1;  // the input samples handed to the resampler
  std::function<void(LoadProgress&)> onProgress_;
  // Only the message box hook is set; any box that is not Critical fails the test. The text is
  // stored as "title: text".
  wavesmith::ScopedDialogHooks hooks_{{[this](MessageKind kind, const QString& title, const QString& text) {
                                         EXPECT_EQ(kind, MessageKind::Critical);
                                         messages_.push_back(title.toStdString() + ": " + text.toStdString());
                                       },
                                       nullptr, nullptr, nullptr}};
};

// Each WAV layout: the result, the samples that reach the resampler (-1: none), and whether a box
// names the file.
TEST_F(LoadFileTest, WavFilesAreReadByTheirChunks) {
  // 1001 is odd: read as stereo it gives 500 whole pairs with one sample left over, and the 8-bit
  // case's 1001 bytes read as 16-bit also give 500.
  const std::vector<short> odd = Tone(1001, 440, 32000, 9000);
  const std::string data = Chunk("data", Pcm(odd));
  const std::string mono = Fmt(1, 32000);
  const std::string list = Chunk("LIST", "INFOabc");  // odd size and no pad byte after it
  struct Case {
    const char* what;
    std::string bytes;
    int result, resampled;
  };
  // The result is 0 when loaded and 2 when the layout is refused. The 2 GB case expects only the
  // 490 samples the file really holds.
  const std::vector<Case> cases = {
      {"mono, odd sample count", Riff(mono + data), 0, 1001},
      {"18-byte fmt chunk", Riff(Fmt(1, 32000, 16, 2) + data), 0, 1001},
      {"LIST before data", Riff(mono + list + data), 0, 1001},
      {"stereo keeps whole pairs", Riff(Fmt(2, 32000) + data), 0, 500},
      {"8-bit read as 16-bit", Riff(Fmt(1, 32000, 8) + Chunk("data", std::string(1001, '\x40'))), 0, 500},
      {"2 GB claimed in 1 KB", Riff(mono + Chunk("data", Pcm(Tone(490, 440, 32000, 9000)), 0x80000000u)), 0, 490},
      {"LIST before fmt", Riff(list + mono + data), 2, -1},
      {"no data chunk", Riff(mono + list), 2, -1},
      {"empty data chunk", Riff(mono + Chunk("data", "")), 2, -1},
      {"sample rate 0", Riff(Fmt(1, 0) + data), 2, -1},
      // Rates no sound file has are damage, refused before the resampler is made for them.
      {"sample rate 999", Riff(Fmt(1, 999) + data), 2, -1},
      {"sample rate 384001", Riff(Fmt(1, 384001) + data), 2, -1},
      {"sample rate about 2 GHz", Riff(Fmt(1, 0x7FFFFFF0u) + data), 2, -1},
      {"not RIFF", "RIFX" + Riff(mono + data).substr(4), 2, -1},
      {"cut inside fmt", Riff(mono + data).substr(0, 30), 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    convertMax_ = -1;
    // Every case writes to the same "case.wav", so the path in the message is the same each time.
    const QString path = Write("case.wav", c.bytes);
    ClogCapture log;
    EXPECT_EQ(Editor().LoadWAV(path), c.result);
    // The finishing trace names the result only when it is not zero.
    EXPECT_TRUE(log.Has(c.result ? "wndEditor::LoadWAV(" + std::to_string(c.result) + ") - finishes.."
                                 : "wndEditor::LoadWAV() - finishes.."));
    EXPECT_EQ(convertMax_, c.resampled);
    if (c.result == 0) {
      EXPECT_TRUE(messages_.empty());
      EXPECT_NEAR(Wave().size(), c.resampled, 200);  // less the resampler's delay
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      // The hook joins the title and the text with ": ", so this matches the title, the file's
      // path and the start of the reason.
      EXPECT_NE(messages_[0].find("Wave Smith - Error: Cannot load " + path.toStdString() + ": "), std::string::npos)
          << messages_[0];
    }
  }
  messages_.clear();
  // A missing file gives 1, apart from the 2 of a refused layout.
  EXPECT_EQ(Editor().LoadWAV(Path("absent.wav")), 1);
  EXPECT_EQ(messages_, std::vector<std::string>{"Wave Smith - Error: Cannot load " + Path("absent.wav").toStdString() +
                                                ": the file cannot be opened."});
  // The editor stays hidden after all these loads.
  EXPECT_FALSE(Editor().isVisible());
}

TEST_F(LoadFileTest, AStereoWavBecomesTheMeanOfItsChannelsAtTheWorkingRate) {
  const std::vector<short> tone = Tone(44100, 300, 44100, 8000);
  std::vector<short> inverted;
  for (short v : tone) inverted.push_back(static_cast<short>(-v));
  struct Case {
    const char* what;
    std::vector<short> right;
    bool silent;
  };
  for (const Case& c : {Case{"same tone", tone, false}, Case{"opposite tones cancel", inverted, true}}) {
    SCOPED_TRACE(c.what);
    ClogCapture log;
    ASSERT_EQ(
        Editor().LoadFile(Write("one second.wav", Riff(Fmt(2, 44100) + Chunk("data", Pcm(Stereo(tone, c.right)))))), 0);
    // One second of stereo pairs at 44100 Hz reaches the resampler as 44100 samples.
    EXPECT_EQ(convertMax_, 44100);
    // One second at the working rate of 32000, less up to 300 samples of resampler delay.
    EXPECT_LE(Wave().size(), 32000);
    EXPECT_GT(Wave().size(), 31700);
    if (c.silent) {
      EXPECT_EQ(Peak(), 0);
    } else {
      EXPECT_EQ(Peak(), 30000);  // normalised by the editor
      // By this formula the wave keeps 300 Hz past its first 8000 samples; 32000 samples would
      // give 225 rising crossings, ±2.
      EXPECT_NEAR(RisingCrossings(Wave(), 8000), 300.0 * (Wave().size() - 8000) / 32000, 2);
    }
    // The traces of the WAV loader in their order.
    const std::string t = log.text();
    size_t at = 0;
    for (const char* line :
         {"wndEditor::LoadFile() - begins..", "wndEditor::LoadWAV() - begins..",
          "wndEditor::LoadWAV() - readinwave() done.", "wndEditor::LoadWAV() - connection()'s done.",
          "wndEditor::LoadWAV() - starting mixing channels.", "wndEditor::LoadWAV() - mixing channels completed.",
          "wndEditor::LoadWAV() - wave released, starting resample.", "SoundProcessor::Resample() - finishes..",
          "wndEditor::LoadWAV() - resampling completed, hndling new wave.", "wndEditor::LoadWAV() - finishes..",
          "wndEditor::LoadFile(0) - finishes.."}) {
      // Each search starts where the last one matched, so the lines must appear in this order. The
      // "\n" keeps a line from matching a longer line that begins with it.
      at = t.find(std::string(line) + "\n", at);
      ASSERT_NE(at, std::string::npos) << line;
    }
    convertMax_ = -1;
  }
}

TEST_F(LoadFileTest, TheEndingChoosesTheLoaderInAnyLetterCase) {
  const std::string wav = Riff(Fmt(1, 32000) + Chunk("data", Pcm(Tone(32000, 440, 32000, 9000))));
  const std::string mp3 = EncodeMp3(Tone(16000, 440, 16000, 9000), 16000, 1);
  struct Case {
    const char* name;
    std::string bytes;
    int result;
    bool wavLoader, box;
  };
  // The ending is matched without regard to case and only the last one counts, so "song.wav.mp3"
  // goes to the MP3 loader. "song.txt" and a name with no ending give 1 and a box that names the
  // path.
  for (const Case& c : {Case{"song.MP3", mp3, 0, false, false}, Case{"song.Wav", wav, 0, true, false},
                        Case{"song.wav.mp3", mp3, 0, false, false}, Case{"song.txt", wav, 1, false, true},
                        Case{"song", wav, 1, false, true}}) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    ClogCapture log;
    const QString path = Write(c.name, c.bytes);
    EXPECT_EQ(Editor().LoadFile(path), c.result);
    EXPECT_EQ(log.Has("wndEditor::LoadWAV() - begins.."), c.wavLoader);
    EXPECT_TRUE(log.Has("wndEditor::LoadFile(" + std::to_string(c.result) + ") - finishes.."));
    if (c.box) {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_NE(messages_[0].find(path.toStdString()), std::string::npos) << messages_[0];
    } else {
      EXPECT_TRUE(messages_.empty());
      // The WAV holds one second at 32000 Hz and the MP3 one second at 16000 Hz, so both give
      // about 32000 samples.
      EXPECT_GT(Wave().size(), 31000);  // one second either way
    }
  }
}

TEST_F(LoadFileTest, AnMp3OfKnownLengthGivesThatLengthAtTheWorkingRate) {
  // Two seconds of stereo at 44100 Hz; left and right differ, so the mix is the mean.
  const std::vector<short> left = Tone(88200, 500, 44100, 12000), right = Tone(88200, 500, 44100, 4000);
  ASSERT_EQ(Editor().LoadMP3(Write("two seconds.mp3", EncodeMp3(Stereo(left, right), 44100, 2))), 0);
  EXPECT_TRUE(messages_.empty());
  // The tolerance of 1152 is one MPEG-1 Layer III frame of samples.
  EXPECT_NEAR(convertMax_, 88200, 1152) << "the decoder's gapless length";
  // Two seconds at the working rate of 32000 Hz.
  EXPECT_LE(Wave().size(), 64000 + 1152);
  EXPECT_GT(Wave().size(), 64000 - 400);
  EXPECT_EQ(Peak(), 30000);
  EXPECT_NEAR(RisingCrossings(Wave(), 16000), 500.0 * (Wave().size() - 16000) / 32000, 3);
  EXPECT_FALSE(Editor().isVisible());
}

// The encoding a decoder set up this way reports for the file, asked of mpg123 directly.
int DecoderEncoding(const QString& path, void (*setup)(mpg123_handle*)) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  setup(h);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_open(h, QFile::encodeName(path).constData()) == MPG123_OK)
    mpg123_getformat(h, &rate, &channels, &encoding);
  mpg123_close(h);
  mpg123_delete(h);
  return encoding;
}

TEST_F(LoadFileTest, DecoderFailuresShowTheDecodersOwnText) {
  const QString path = Write("tone.mp3", EncodeMp3(Tone(8000, 440, 16000, 9000), 16000, 1));
  struct Case {
    const char* what;
    void (*setup)(mpg123_handle*);
  };
  for (Case c :
       {Case{"floating-point output",
             [](mpg123_handle* h) { mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0.); }},
        Case{"8-bit output", [](mpg123_handle* h) { mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_8BIT, 0.); }}}) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    const int encoding = DecoderEncoding(path, c.setup);
    // Makes sure the setup really changes the encoding; otherwise the case would test nothing.
    ASSERT_NE(encoding, MPG123_ENC_SIGNED_16);
    wndEditor::SetDecoderSetupHook(c.setup);
    EXPECT_EQ(Editor().LoadMP3(path), 2);
    EXPECT_EQ(messages_, std::vector<std::string>{"Wave Smith - Error: Bad encoding (0x" +
                                                  QString::number(encoding, 16).toStdString() + "), should be 0xD0."});
    // The bad encoding is reported before any samples reach the resampler.
    EXPECT_EQ(convertMax_, -1);
  }
  wndEditor::SetDecoderSetupHook(nullptr);
  messages_.clear();
  EXPECT_EQ(Editor().LoadMP3(Path("absent.mp3")), 1);
  // The expected text is what mpg123 reports on a fresh handle after the same failed open.
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_open(h, QFile::encodeName(Path("absent.mp3")).constData());
  EXPECT_EQ(messages_, std::vector<std::string>{std::string("Wave Smith - Error: ") + mpg123_strerror(h)});
  mpg123_delete(h);
}

TEST_F(LoadFileTest, CancelWhileConvertingLeavesTheEditorHidden) {
  const std::string mp3 = EncodeMp3(Stereo(Tone(441000, 300, 44100, 9000), Tone(441000, 300, 44100, 9000)), 44100, 2);
  const QString path = Write("ten seconds.mp3", mp3);
  onProgress_ = [](LoadProgress& d) {
    // Clicks the progress dialog's button once the conversion stage reports a nonzero total, so
    // the cancel comes partway through the ten seconds.
    if (d.labelText().startsWith("Converting") && d.stageTotal() > 0) d.findChild<QPushButton*>()->click();
  };
  ClogCapture log;
  // A cancelled load gives 1 and shows no box.
  EXPECT_EQ(Editor().LoadMP3(path), 1);
  EXPECT_TRUE(log.Has("SoundProcessor::Resample(cancelled) - finishes.."));
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(Editor().isVisible());
  // The zoom label keeps its starting text.
  EXPECT_EQ(Editor().zoomLabel()->text(), "Zoom: 100%") << "no wave adopted";
  EXPECT_LT(Wave().size(), 3 * 65536) << "stopped within a block of the cancel";

  // The next load makes a new processor: it runs whole.
  onProgress_ = nullptr;
  EXPECT_EQ(Editor().LoadMP3(path), 0);
  // Ten seconds at 32000 Hz is 320000 samples.
  EXPECT_GT(Wave().size(), 319000);
}

// The editor's own files, written by its own saving, come back: ".tsh" sample for sample (the
// saved peak is 30000, so the editor's normalising keeps them), ".spx" as the decoder gives them.
TEST_F(LoadFileTest, OwnFilesLoadBackWhatTheSavingWrote) {
  // The tone peaks at 20000, and the single -30000 sample makes 30000 the peak of the saved
  // selection.
  std::vector<short> source = Tone(9000, 440, 32000, 20000);
  source[4000] = -30000;
  auto& view = *Editor().wave();
  view.samples() = QVector<short>(source.begin(), source.end());
  view.ReInitialize(wavesmith::WaveFormat::Working());
  // The selection includes its end: samples 1000 through 8000, 7001 in all, as the comparison
  // below expects.
  view.SetSelection(1000, 8000);
  ASSERT_EQ(view.SaveSelection(Path("sel.tsh")), 0);
  ASSERT_EQ(view.SaveSelection(Path("sel.spx")), 0);
  const std::string spx = testsupport::ReadFileBytes(tmp_.path() / "sel.spx");

  ASSERT_EQ(Editor().LoadFile(Path("sel.tsh")), 0);
  EXPECT_EQ(Wave(), QVector<short>(source.begin() + 1000, source.begin() + 8001));

  // The decoder's own output frame by frame; every frame boundary of the file.
  wavesmith::SpeexCodec codec(wavesmith::WaveFormat::Working());
  std::vector<short> decoded;
  std::vector<size_t> ends;
  // Frames begin after 9 bytes of header. Each frame is one length byte followed by that many
  // bytes.
  for (size_t at = 9; at < spx.size(); at += 1 + static_cast<uint8_t>(spx[at])) {
    std::vector<int16_t> frame(static_cast<size_t>(codec.FrameSize()));
    ASSERT_EQ(codec.DecodeFrame(reinterpret_cast<const uint8_t*>(spx.data()) + at, frame.data()), 0);
    decoded.insert(decoded.end(), frame.begin(), frame.end());
    ends.push_back(at + 1 + static_cast<uint8_t>(spx[at]));
  }
  ASSERT_EQ(ends.back(), spx.size());
  ASSERT_EQ(ends.size(), 11u);  // 7000 samples in frames of 640
  struct Case {
    const char* what;
    std::string bytes;
    size_t frames;
  };
  for (const Case& c :
       {Case{"whole", spx, ends.size()}, Case{"cut in its last frame", spx.substr(0, spx.size() - 5), ends.size() - 1},
        Case{"cut after three frames", spx.substr(0, ends[2] + 1), 3},
        Case{"a length past the codec's limit", spx.substr(0, ends[3]) + "\xFF" + spx.substr(ends[3] + 1), 4}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Editor().LoadFile(Write("cut.SPX", c.bytes)), 0);
    // Only whole frames load, each of FrameSize samples.
    ASSERT_EQ(Wave().size(), static_cast<int>(c.frames) * codec.FrameSize());
    // Normalised: the same wave scaled to the peak of 30000.
    int peak = 0;
    // The peak is taken over just the decoded frames that were loaded, since the editor normalises
    // what it holds.
    for (size_t i = 0; i < static_cast<size_t>(Wave().size()); ++i) peak = std::max(peak, std::abs(int(decoded[i])));
    for (int i = 0; i < Wave().size(); ++i)
      ASSERT_NEAR(Wave()[i], static_cast<int>(30000.0 / peak * decoded[static_cast<size_t>(i)]), 1) << i;
  }

  messages_.clear();
  // The header's first byte here is "X", not the "W" the rate cases below use, so the file is
  // refused with 2.
  EXPECT_EQ(Editor().LoadFile(Write("bad.tsh", std::string("X") + LE(32000, 4) + LE(16, 2) + LE(1, 2) + "abcd")), 2);
  // The 9 header bytes with no frames after them are refused with 2 as well.
  EXPECT_EQ(Editor().LoadFile(Write("header only.spx", spx.substr(0, 9))), 2);
  EXPECT_EQ(messages_.size(), 2u);

  // A header that claims a rate no sound file has is damage: refused before any conversion.
  const std::string body(101, '\x11');
  for (uint32_t rate : {999u, 384001u, 0x7FFFFFF0u}) {
    SCOPED_TRACE(rate);
    messages_.clear();
    convertMax_ = -1;
    // The rate is written as two 16-bit halves, low half first. 384001 = 0x5DC01 gives 0xDC01,
    // then 0x0005.
    const QString path = Write("rate.tsh", std::string("W") + LE(rate & 0xFFFF, 2) + LE(rate >> 16, 2) + LE(16, 2) +
                                               LE(1, 2) + body);
    EXPECT_EQ(Editor().LoadFile(path), 2);
    EXPECT_EQ(convertMax_, -1);
    EXPECT_EQ(messages_, std::vector<std::string>{"Wave Smith - Error: Cannot load " + path.toStdString() +
                                                  ": it is not a sound file of this editor."});
  }
}

}  // namespace
