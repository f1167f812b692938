// Saving the waveform view's selection and handing it to the main client: the own sound files
// byte for byte (".spx" frames compared with a fresh codec's encoding of the expected frames),
// the writer chosen by the name's ending, the MP3 through the encoder adapter decoded back with
// mpg123, the adapter's refusals and a full disc, and the hand-off's two files at a fixed clock,
// read back by the main client's command-file reader.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <unistd.h>

#include <QFile>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/shell/CommandFile.h"
#include "editor/BladeEnc.h"
#include "editor/Dialogs.h"
#include "editor/SpeexCodec.h"
#include "editor/UiSupport.h"
#include "editor/WaveForm.h"
#include "platform/media/WaveDevice.h"
#include "platform/vcl/Strings.h"
#include "platform/win/Shell.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using wavesmith::MessageKind;
using wavesmith::WaveForm;
using wavesmith::WaveFormat;

namespace {

// This is the virtual clock's time for the hand-off tests; the files MediaUpload writes at this
// time are named kBase plus .mp3 and .zorv.
constexpr int64_t kHandOffMs = 1228314330000LL;  // 2008-12-03 14:25:30 UTC
const char kBase[] = "tmpzorvs20081203_142530";

// Holds one message box call, as captured by hooks_.
struct Message {
  MessageKind kind;
  std::string title, text;
};

// Writes the lowest byte first; each byte is the value shifted down and truncated to char, so
// LittleEndian(0x1234, 2) gives 0x34 then 0x12.
std::string LittleEndian(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A tone whose samples differ from their neighbours, so a shifted range shows.
short SampleAt(int i) { return static_cast<short>(12000 * std::sin(i * 0.07) + (i % 13) * 50); }

struct Decoded {
  long rate = 0;
  int channels = 0;
  size_t samples = 0;
};

// Returns zeros when the handle cannot be made or the file cannot be opened; otherwise it reads
// until mpg123_read returns anything but MPG123_OK, and the bytes of that last read are counted
// too.
Decoded DecodeMp3(const fs::path& file) {
  Decoded d;
  mpg123_init();
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return d;
  if (mpg123_open(h, file.c_str()) == MPG123_OK) {
    int encoding = 0;
    mpg123_getformat(h, &d.rate, &d.channels, &encoding);
    unsigned char buf[16384];
    size_t got = 0;
    int rc;
    do {
      rc = mpg123_read(h, buf, sizeof buf, &got);
      // Each read adds got / 2 / channels sample frames; max keeps the divisor at least 1 if
      // getformat left channels at 0.
      d.samples += got / 2 / static_cast<size_t>(std::max(d.channels, 1));
    } while (rc == MPG123_OK);
    mpg123_close(h);
  }
  mpg123_delete(h);
  return d;
}

class SaveSelectionTest : public testsupport::TempDirTest {
 protected:
  // ZORV_TEMP points at a subfolder of the test's folder that is not created here, so the hand-off
  // tests see only what MediaUpload creates in it. Shell requests and encoder calls are recorded
  // starting from an empty list.
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
    temp_ = tmp_.path() / "private";
    setenv("ZORV_TEMP", temp_.c_str(), 1);
    view_ = std::make_unique<WaveForm>();
    view_->resize(500, 200);
    win::RecordShellRequests(true);
    win::ClearRecordedShellRequests();
    wavesmith::RecordBladeEncCalls(true);
  }
  void TearDown() override {
    wavesmith::RecordBladeEncCalls(false);
    // Tests switch the encoder library to make it fail, so the normal name is put back after each
    // test.
    wavesmith::SetLameLibraryName("libmp3lame.so.0");
    win::RecordShellRequests(false);
    unsetenv("ZORV_TEMP");
    editortest::DestroyOnThisThread(view_, *clock_);
  }
  // Fills n samples from SampleAt, so expected bytes can be recomputed by index, then selects
  // selStart..selEnd.
  void Load(int n, int selStart, int selEnd) {
    auto& s = view_->samples();
    s.resize(n);
    for (int i = 0; i < n; ++i) s[i] = SampleAt(i);
    view_->ReInitialize(WaveFormat::Working());
    view_->SetSelection(selStart, selEnd);
  }
  std::string Path(const std::string& name) { return (tmp_.path() / name).string(); }
  // Returns the view's result: 0 when saved, 1 when refused or failed, as the tests below expect.
  int Save(const std::string& name) { return view_->SaveSelection(QFile::decodeName(Path(name).c_str())); }
  std::string Samples(int first, int count) {
    std::string s;
    // Builds the expected file bytes for samples first..first + count - 1, each as a 16-bit
    // little-endian value.
    for (int i = first; i < first + count; ++i) s += LittleEndian(static_cast<uint16_t>(SampleAt(i)), 2);
    return s;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& m : messages_) t.push_back(m.text);
    return t;
  }
  std::vector<fs::path> TempFiles() const {
    // Returns file names only, sorted, and an empty list while the folder does not exist.
    std::vector<fs::path> files;
    if (fs::exists(temp_))
      for (const auto& e : fs::directory_iterator(temp_)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    return files;
  }

  // A fixed clock makes the hand-off's file names predictable, so every hand-off writes the same
  // two names.
  vcl::ScopedVirtualClock clock_{kHandOffMs};
  media::ScopedSimulatedOutput out_{true};
  fs::path temp_;
  std::unique_ptr<WaveForm> view_;
  std::vector<Message> messages_;
  // Only the message hook is set; each message is recorded with its kind, title and text.
  wavesmith::ScopedDialogHooks hooks_{{[this](MessageKind k, const QString& title, const QString& text) {
                                         messages_.push_back({k, title.toStdString(), text.toStdString()});
                                       },
                                       nullptr, nullptr, nullptr}};
};

TEST_F(SaveSelectionTest, RawFileIsTheHeaderAndTheSelectedSamplesBothEndsIncluded) {
  Load(2000, 100, 1099);
  ASSERT_EQ(Save("a.tsh"), 0);
  const std::string file = testsupport::ReadFileBytes(Path("a.tsh"));
  // Both selection ends are included: 1099 - 100 + 1 = 1000 samples, which is 2000 bytes after the
  // 9-byte header.
  ASSERT_EQ(file.size(), 2009u);
  EXPECT_EQ(file.substr(0, 9), std::string("\x57\x00\x7D\x00\x00\x10\x00\x01\x00", 9));
  EXPECT_EQ(file.substr(9), Samples(100, 1000));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SaveSelectionTest, SpeexFileHoldsZeroPaddedFramesOfTheSelectionWithoutItsEnd) {
  Load(2000, 100, 1099);
  ASSERT_EQ(Save("a.spx"), 0);
  const std::string file = testsupport::ReadFileBytes(Path("a.spx"));
  ASSERT_GT(file.size(), 9u);
  EXPECT_EQ(file.substr(0, 9), std::string("\x53\x00\x7D\x00\x00\x10\x00\x01\x00", 9));

  // The frames a fresh encoder makes of samples 100..739, then 740..1098 and 281 zeros.
  std::vector<int16_t> first(640), second(640, 0);
  for (int i = 0; i < 640; ++i) first[i] = SampleAt(100 + i);
  for (int i = 0; i < 359; ++i) second[i] = SampleAt(740 + i);
  wavesmith::SpeexCodec encoder(WaveFormat::Working());
  std::string expected;
  for (const auto* frame : {&first, &second}) {
    uint8_t out[wavesmith::SpeexCodec::kMaxFrameBytes];
    ASSERT_EQ(encoder.EncodeFrame(frame->data(), out), 0);
    // Each encoded frame is a length byte followed by that many bytes, hence 1 + out[0].
    expected.append(reinterpret_cast<const char*>(out), 1u + out[0]);
  }
  EXPECT_EQ(file.substr(9), expected);

  wavesmith::SpeexCodec decoder(WaveFormat::Working());
  // Walking the same length-prefixed layout must land exactly on the file's end, after two frames
  // of 640 samples.
  size_t p = 9, frames = 0;
  std::vector<int16_t> pcm(decoder.FrameSize());
  while (p < file.size()) {
    EXPECT_EQ(decoder.DecodeFrame(reinterpret_cast<const uint8_t*>(file.data()) + p, pcm.data()), 0);
    p += 1u + static_cast<uint8_t>(file[p]);
    ++frames;
  }
  EXPECT_EQ(p, file.size());
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(decoder.FrameSize(), 640);
}

// The ending is matched in any letter case, and only the last one counts. A .wav name and a name
// with no ending write nothing and give one error.
TEST_F(SaveSelectionTest, TheNamesEndingInAnyLetterCaseChoosesTheWriter) {
  Load(4000, 100, 3000);
  struct Case {
    const char* name;
    char firstByte;  // 0: nothing written
    int result;
  } cases[] = {
      {"a.TSH", 'W', 0}, {"b.TsH", 'W', 0}, {"c.sPx", 'S', 0},  {"d.SPX", 'S', 0},
      {"e.MP3", '\xFF', 0}, {"f.mP3", '\xFF', 0}, {"g.spx.tsh", 'W', 0}, {"h.wav", 0, 1},
      {"i", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    EXPECT_EQ(Save(c.name), c.result);
    if (c.firstByte) {
      const std::string file = testsupport::ReadFileBytes(Path(c.name));
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file[0], c.firstByte);
      EXPECT_TRUE(messages_.empty());
    } else {
      EXPECT_FALSE(fs::exists(Path(c.name)));
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0].title, "Wave Smith - Error");
    }
  }
}

TEST_F(SaveSelectionTest, Mp3OfAToneDecodesToTheSelectionWithAVbrHeader) {
  // Two seconds at 32000 Hz from sample 16000 is 64000 samples, about 55 frames of 1152.
  Load(3 * 32000, 16000, 16000 + 2 * 32000);
  ASSERT_EQ(Save("tone.mp3"), 0);
  const std::string file = testsupport::ReadFileBytes(Path("tone.mp3"));
  // The first frame is the VBR header that beWriteVBRHeader wrote into the closed file.
  const std::string head = file.substr(0, 200);
  size_t tag = head.find("Xing");
  if (tag == std::string::npos) tag = head.find("Info");
  ASSERT_NE(tag, std::string::npos);
  // Flags, then the frame count, big-endian: filled in only once the stream is complete.
  ASSERT_TRUE(static_cast<uint8_t>(head[tag + 7]) & 1);
  uint32_t frames = 0;
  for (int i = 0; i < 4; ++i) frames = frames << 8 | static_cast<uint8_t>(head[tag + 8 + i]);
  EXPECT_NEAR(frames, 64000 / 1152, 3);
  const Decoded d = DecodeMp3(Path("tone.mp3"));
  EXPECT_EQ(d.rate, 32000);
  EXPECT_EQ(d.channels, 1);
  // The decoder's own delay and padding aside, the length is the selection's.
  EXPECT_NEAR(static_cast<double>(d.samples), 64000.0, 2 * 1152.0);
  // The adapter's calls are recorded in order: the stream is opened first and the VBR header is
  // written last.
  const auto calls = wavesmith::RecordedBladeEncCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "beInitStream");
  EXPECT_EQ(calls.back(), "beWriteVBRHeader");
}

TEST_F(SaveSelectionTest, ASelectionShorterThanAChunkIsOneEncodeCall) {
  // Selection 100..600 is encoded as 500 samples in one call, so the MP3 path leaves out the end
  // sample, as the Speex path does.
  Load(2000, 100, 600);
  ASSERT_EQ(Save("short.mp3"), 0);
  std::vector<std::string> encodes;
  for (const auto& c : wavesmith::RecordedBladeEncCalls())
    if (c.rfind("beEncodeChunk", 0) == 0) encodes.push_back(c);
  EXPECT_EQ(encodes, std::vector<std::string>{"beEncodeChunk 500"});
}

TEST_F(SaveSelectionTest, EncoderLibraryRefusalsAreToldAndNothingIsSaved) {
  Load(4000, 100, 3000);
  struct Case {
    const char* library;
    const char* text;
  } cases[] = {
      {"libmp3lame-not-here.so.0", "Unable to load lame_enc.dll, you can't save to mp3."},
      {"libz.so.1", "Unable to get LAME interfaces. Wrong lame_enc.dll version?"},
  };
  // The first name is a library that cannot be loaded; the second loads but lacks the encoder's
  // interfaces. Each gives one critical message and no file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    messages_.clear();
    wavesmith::SetLameLibraryName(c.library);
    EXPECT_EQ(Save("x.mp3"), 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, MessageKind::Critical);
    EXPECT_EQ(messages_[0].title, "Wave Smith - Error");
    EXPECT_EQ(messages_[0].text, c.text);
    EXPECT_FALSE(fs::exists(Path("x.mp3")));
  }
}

TEST_F(SaveSelectionTest, AFullDiscIsAFailedSaveInEveryFormat) {
  Load(40000, 100, 39000);
  // /dev/full can be opened but every write to it fails for lack of space, so each writer reaches
  // its write error.
  for (auto save : {&WaveForm::SaveRaw, &WaveForm::SaveSpeex, &WaveForm::SaveMP3}) {
    messages_.clear();
    EXPECT_EQ((view_.get()->*save)("/dev/full"), 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, MessageKind::Warning);
    EXPECT_EQ(messages_[0].text, "Error writing to output file. Disc is full?");
  }
}

TEST_F(SaveSelectionTest, AnEmptyOrReversedSelectionIsRefusedInEveryFormat) {
  Load(4000, 0, 0);
  // Tries a reversed selection, an empty one (start equal to end) and a cleared one, each with all
  // three writers.
  for (auto [start, end] : {std::pair{2000, 1000}, std::pair{1500, 1500}, std::pair{-1, -1}}) {
    view_->SetSelection(start, end);
    for (const char* name : {"r.tsh", "r.spx", "r.mp3"}) {
      SCOPED_TRACE(name);
      messages_.clear();
      EXPECT_EQ(Save(name), 1);
      EXPECT_FALSE(fs::exists(Path(name)));
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0].title, "Wave Smith - Error");
    }
  }
}

TEST_F(SaveSelectionTest, UnopenableFilesAreTold) {
  Load(4000, 100, 3000);
  const std::string missing = Path("no/such/folder/");
  // Opening fails because the folder does not exist; the raw and Speex writers give the same
  // message, while the MP3 writer has its own.
  EXPECT_EQ(view_->SaveRaw(QString::fromStdString(missing + "a.tsh")), 1);
  EXPECT_EQ(view_->SaveSpeex(QString::fromStdString(missing + "a.spx")), 1);
  EXPECT_EQ(view_->SaveMP3(QString::fromStdString(missing + "a.mp3")), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Failed to open file:\n  " + missing + "a.tsh",
                                                "Failed to open file:\n  " + missing + "a.spx",
                                                "Error opening output file: " + missing + "a.mp3"}));
}

// --- the hand-off

std::string CommandFile(const std::string& mediaPath, const std::string& comment) {
  // This is the command file as MediaUpload writes it: a section line and two lines, each ending
  // in CRLF.
  return "[MediaUpload]\r\nFilename = " + mediaPath + "\r\nComment = " + comment + "\r\n";
}

TEST_F(SaveSelectionTest, HandOffWritesBothFilesInThePrivateTemporaryFolderAndOpensTheCommandFile) {
  Load(32000, 1000, 20000);
  struct Case {
    QString name;
    std::string comment;
  } cases[] = {
      {"Első felvétel (1)", vcl::WideToAnsi(u"Első felvétel (1)")},
      {"", ""},
      {QString::fromUtf8("ő"), "\xF5"},
  };
  // The comment is the name converted by vcl::WideToAnsi, and reading it back gives the name
  // again; an empty name gives an empty comment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    win::ClearRecordedShellRequests();
    EXPECT_EQ(view_->MediaUpload(c.name), 0);
    const fs::path media = temp_ / (std::string(kBase) + ".mp3");
    const fs::path command = temp_ / (std::string(kBase) + ".zorv");
    // With the clock fixed, each case rewrites the same two files and nothing else is left in the
    // folder.
    EXPECT_EQ(TempFiles(), (std::vector<fs::path>{std::string(kBase) + ".mp3", std::string(kBase) + ".zorv"}));
    EXPECT_EQ(testsupport::ReadFileBytes(command), CommandFile(media.string(), c.comment));
    EXPECT_EQ(DecodeMp3(media).rate, 32000);
    const auto asked = win::RecordedShellRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].verb, "open");
    EXPECT_EQ(asked[0].file, command.string());
    // What the main client reads of it.
    const auto read = shell::ReadCommandFile(vcl::Utf8ToWide(command.string()));
    EXPECT_EQ(read.Filename, vcl::Utf8ToWide(media.string()));
    EXPECT_EQ(read.Comment, c.name.toStdU16String());
  }
  // The private folder may be read, written and searched only by its owner.
  EXPECT_EQ(fs::status(temp_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SaveSelectionTest, UnderANonAsciiFolderTheCommandFileIsUtf8AndReadsBack) {
  // In a folder whose name is not ASCII, the comment is expected as UTF-8 rather than in the
  // WideToAnsi form.
  temp_ = tmp_.path() / "Ideiglenes mappa ő";
  setenv("ZORV_TEMP", temp_.c_str(), 1);
  Load(32000, 1000, 20000);
  const QString name = QString::fromUtf8("Űrhajó ő");
  view_->MediaUpload(name);
  const fs::path media = temp_ / (std::string(kBase) + ".mp3");
  const fs::path command = temp_ / (std::string(kBase) + ".zorv");
  EXPECT_EQ(testsupport::ReadFileBytes(command), CommandFile(media.string(), name.toUtf8().toStdString()));
  const auto read = shell::ReadCommandFile(vcl::Utf8ToWide(command.string()));
  EXPECT_EQ(read.Filename, vcl::Utf8ToWide(media.string()));
  EXPECT_EQ(read.Comment, name.toStdU16String());
}

// MediaUpload returns 0 even when the MP3 fails; the failure shows only as one message, no files
// and no open request.
TEST_F(SaveSelectionTest, AFailedMp3HandsNothingOn) {
  Load(32000, 1000, 20000);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int selStart, selEnd;
  } cases[] = {
      {"no encoder library", [] { wavesmith::SetLameLibraryName("libmp3lame-not-here.so.0"); }, 1000, 20000},
      {"reversed selection", [] {}, 20000, 1000},
      {"full disc",
       [this] {
         // The folder may not exist yet. The media file's name is made a link to /dev/full so that
         // its writes fail, and the link must be gone afterwards.
         fs::create_directories(temp_);
         fs::create_symlink("/dev/full", temp_ / (std::string(kBase) + ".mp3"));
       },
       1000, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    c.arrange();
    view_->SetSelection(c.selStart, c.selEnd);
    EXPECT_EQ(view_->MediaUpload("x"), 0);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(win::RecordedShellRequests().empty());
    // Restores the encoder library for the next case, since the first case changed it.
    wavesmith::SetLameLibraryName("libmp3lame.so.0");
  }
}

}  // namespace
