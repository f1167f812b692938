// Loading a sound file into the editor: MP3 through libmpg123, WAV through WaveFileReader, and the
// editor's own ".tsh"/".spx" files; each mixed to mono, then resampled to the working rate with the
// two-stage progress dialog, whose Cancel ends the conversion.
#include <mpg123.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "editor/Dialogs.h"
#include "editor/LoadProgress.h"
#include "editor/SoundProcessor.h"
#include "editor/SpeexCodec.h"
#include "editor/WaveFileReader.h"
#include "editor/WaveForm.h"
#include "editor/wndEditor.h"

namespace wavesmith {

namespace {

QString TrLoad(const char* text) { return QCoreApplication::translate("wndEditor", text); }

// Rate of every wave after a load, together with 16 bits and one channel; a file of the editor's
// own at this rate skips the resampling.
constexpr int kWorkingRate = 32000;
constexpr int kFileChunk = 65536;
// Header of an own file: a type byte at 0, then the rate as two little-endian 16-bit halves at 1
// and 3, the bits at 5 and the channels at 7; the body starts at 9.
constexpr int kOwnHeaderBytes = 9;

// Set through SetDecoderSetupHook; null means no hook. LoadMP3 calls it after mpg123_new and
// before mpg123_open.
void (*g_decoderSetupHook)(mpg123_handle_struct*) = nullptr;

// unique_ptr calls this only for a non-null handle, so a failed mpg123_new never reaches it.
struct DecoderDeleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};

// unique_ptr never passes the null of a failed fopen, so fclose sees only open files.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The path in the local 8-bit file-name encoding; an empty File when fopen fails.
File OpenForReading(const QString& path) { return File(std::fopen(QFile::encodeName(path).constData(), "rb")); }

// The processor and the dialog of one load, connected for the conversion; at the end every
// connection of the dialog goes and the dialog closes.
class LoadSession {
 public:
  // Made before any Resample, so its start, progress and end reach the dialog; Cancel calls Stop,
  // which ConvertLoaded then reads through Stopped().
  explicit LoadSession(QWidget* editor) : progress(editor) {
    QObject::connect(&processor, &SoundProcessor::startedResample, &progress, &LoadProgress::convertAudioStart);
    QObject::connect(&processor, &SoundProcessor::processResample, &progress, &LoadProgress::convertAudioProgress);
    QObject::connect(&processor, &SoundProcessor::finishedResample, &progress, &LoadProgress::convertAudioEnd);
    QObject::connect(&progress, &QProgressDialog::canceled, &processor, &SoundProcessor::Stop);
  }
  // Runs on every return of a loader, the error returns included, so the dialog never outlives its
  // load.
  ~LoadSession() {
    progress.disconnect();
    processor.disconnect(&progress);
    progress.close();
  }

  SoundProcessor processor;
  // Declared after processor, so destroyed before it.
  LoadProgress progress;
};

// The dialog counts in int: negatives, such as an mpg123_length error times the channels, give 0,
// and more than INT_MAX gives INT_MAX.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, INT_MAX)); }

QString Named(const char* text, const QString& path) { return TrLoad(text).arg(QDir::toNativeSeparators(path)); }

}  // namespace

void wndEditor::SetDecoderSetupHook(void (*hook)(mpg123_handle_struct*)) { g_decoderSetupHook = hook; }

void wndEditor::LoadError(const QString& text) {
  ShowMessage(this, MessageKind::Critical, TrLoad("Wave Smith - Error"), text);
}

// The suffix is the text after the last dot: "a.tar.MP3" gives "MP3" and loads as MP3, while a
// name without a dot gives an empty suffix and result 1.
int wndEditor::LoadFile(const QString& path) {
  std::clog << "wndEditor::LoadFile() - begins.." << std::endl;
  const QString suffix = QFileInfo(path).suffix();
  auto is = [&suffix](const char* s) { return suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
  int result = 1;
  if (is("mp3")) {
    result = LoadMP3(path);
  } else if (is("wav")) {
    result = LoadWAV(path);
  } else if (is("tsh") || is("spx")) {
    result = LoadOwnFile(path);
  } else {
    // An empty editor under the file's name would look like a loaded silence.
    LoadError(Named("Cannot load %1: only MP3, WAV, TSH and SPX files can be opened.", path));
  }
  std::clog << "wndEditor::LoadFile(" << result << ") - finishes.." << std::endl;
  return result;
}

// The old wave is emptied and its memory released before resampling, so it does not share memory
// with the new one.
int wndEditor::ConvertLoaded(SoundProcessor& processor, QVector<short>& mono, int rate, const QString& path) {
  QVector<short>& wave = m_wave->samples();
  wave.clear();
  wave.squeeze();
  const bool done = processor.Resample(mono, wave, rate, kWorkingRate, kFileChunk);
  if (!done) {
    // A cancel is the user's choice and says nothing; anything else is why the file did not load.
    if (!processor.Stopped()) LoadError(Named("Cannot load %1: there is not enough memory to convert it.", path));
    return 1;
  }
  return 0;
}

int wndEditor::LoadMP3(const QString& path) {
  int err = mpg123_init();
  if (err != MPG123_OK) {
    LoadError(QString::fromLocal8Bit(mpg123_plain_strerror(err)));
    return 1;
  }
  std::unique_ptr<mpg123_handle, DecoderDeleter> mh(mpg123_new(nullptr, &err));
  if (!mh) {
    LoadError(QString::fromLocal8Bit(mpg123_plain_strerror(err)));
    return 1;
  }
  if (g_decoderSetupHook) g_decoderSetupHook(mh.get());
  if (mpg123_open(mh.get(), QFile::encodeName(path).constData()) != MPG123_OK) {
    LoadError(QString::fromLocal8Bit(mpg123_strerror(mh.get())));
    return 1;
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK) {
    LoadError(QString::fromLocal8Bit(mpg123_strerror(mh.get())));
    return 1;
  }
  if (encoding != MPG123_ENC_SIGNED_16) {
    LoadError(TrLoad("Bad encoding (0x") + QString::number(encoding, 16) + TrLoad("), should be 0xD0."));
    return 2;
  }

  LoadSession session(this);
  // Fixes the output to the format just reported, so every block has the same rate, channels and
  // encoding.
  mpg123_format_none(mh.get());
  mpg123_format(mh.get(), rate, channels, encoding);
  // One read delivers at most mpg123_outblock bytes.
  std::vector<unsigned char> block(mpg123_outblock(mh.get()));

  const long long length = mpg123_length(mh.get());  // samples per channel, or an error
  QVector<short> mono;
  // Total in bytes of 16-bit samples: 1,000,000 samples per channel in stereo give 1,000,000 × 2 ×
  // 2 = 4,000,000.
  session.progress.loadAudioStart(ClampToInt(length * channels * 2));
  try {
    // Mixed to one channel as it is decoded: room for the whole, and a little for an estimate's error.
    if (length > 0) mono.reserve(static_cast<int>(std::min<long long>(length + length / 64 + 4096, kMaxSamples)));
    int rc = MPG123_OK;
    // Any result other than MPG123_OK ends the loop, the stream's end or an error; the bytes of
    // that last read are still mixed and kept.
    do {
      size_t got = 0;
      rc = mpg123_read(mh.get(), block.data(), block.size(), &got);
      MixToMono(block.data(), got, channels, mono);
      session.progress.loadAudioProgress(ClampToInt(static_cast<long long>(got)));
    } while (rc == MPG123_OK);
  } catch (const std::bad_alloc&) {
    LoadError(Named("Cannot load %1: it is too long for the memory there is.", path));
    return 1;
  }
  session.progress.loadAudioEnd();
  // Closes the file before the long conversion.
  mh.reset();

  if (ConvertLoaded(session.processor, mono, static_cast<int>(rate), path)) return 1;
  mono = QVector<short>();
  handleNewWave(kWorkingRate, 16, 1, m_wave->samples().size());
  return 0;
}

int wndEditor::LoadWAV(const QString& path) {
  std::clog << "wndEditor::LoadWAV() - begins.." << std::endl;
  WaveFileReader reader;
  int result = 1;
  {
    // The block closes the file as soon as Read returns; result 1 is reported as a file that
    // cannot be opened, any other positive result with the reader's Problem() text.
    File file = OpenForReading(path);
    result = reader.Read(file.get());
  }
  if (result > 0) {
    LoadError(result == 1 ? Named("Cannot load %1: the file cannot be opened.", path)
                          : TrLoad("Cannot load %1: %2.").arg(QDir::toNativeSeparators(path), TrLoad(reader.Problem())));
    std::clog << "wndEditor::LoadWAV(" << result << ") - finishes.." << std::endl;
    return result;
  }
  std::clog << "wndEditor::LoadWAV() - readinwave() done." << std::endl;

  LoadSession session(this);
  std::clog << "wndEditor::LoadWAV() - connection()'s done." << std::endl;
  const int bytes = ClampToInt(reader.data.size());
  session.progress.loadAudioStart(bytes);
  std::clog << "wndEditor::LoadWAV() - starting mixing channels." << std::endl;
  QVector<short> mono;
  try {
    // Sized for stereo or mono frames: 400,000 stereo bytes reserve 100,000 samples.
    mono.reserve(static_cast<int>(std::min<size_t>(reader.data.size() / (reader.channels == 2 ? 4 : 2), kMaxSamples)));
    MixToMono(reader.data.data(), reader.data.size(), reader.channels, mono);
  } catch (const std::bad_alloc&) {
    LoadError(Named("Cannot load %1: it is too long for the memory there is.", path));
    std::clog << "wndEditor::LoadWAV(2) - finishes.." << std::endl;
    return 2;
  }
  std::clog << "wndEditor::LoadWAV() - mixing channels completed." << std::endl;
  // The mixing is one call, so the bar goes from empty to full at once.
  session.progress.loadAudioProgress(bytes);
  session.progress.loadAudioEnd();
  // The file's data goes before the resampling, which needs only mono.
  reader.Free();
  std::clog << "wndEditor::LoadWAV() - wave released, starting resample." << std::endl;

  if (ConvertLoaded(session.processor, mono, static_cast<int>(reader.sampleRate), path)) {
    std::clog << "wndEditor::LoadWAV(1) - finishes.." << std::endl;
    return 1;
  }
  std::clog << "wndEditor::LoadWAV() - resampling completed, hndling new wave." << std::endl;
  mono = QVector<short>();
  handleNewWave(kWorkingRate, 16, 1, m_wave->samples().size());
  std::clog << "wndEditor::LoadWAV() - finishes.." << std::endl;
  return 0;
}

// The whole file is read, its header checked, the body mixed or decoded to mono, then converted
// unless already at the working rate.
int wndEditor::LoadOwnFile(const QString& path) {
  std::clog << "wndEditor::LoadOwnFile() - begins.." << std::endl;
  auto fail = [&](int result, const QString& text) {
    LoadError(text);
    std::clog << "wndEditor::LoadOwnFile(" << result << ") - finishes.." << std::endl;
    return result;
  };
  File file = OpenForReading(path);
  if (!file) return fail(1, Named("Cannot load %1: the file cannot be opened.", path));
  std::vector<uint8_t> bytes;
  try {
    // When fseek or ftell fails, bytes stays empty and the header check below rejects the file; a
    // short fread keeps only what was read.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
      const long size = std::ftell(file.get());
      if (size > 0) bytes.resize(static_cast<size_t>(size));
      std::rewind(file.get());
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    }
  } catch (const std::bad_alloc&) {
    return fail(2, Named("Cannot load %1: there is not enough memory for it.", path));
  }
  file.reset();

  // Little-endian: bytes 0x00 then 0x7D give 0x7D00, so a rate of 32000 is 00 7D 00 00 at offsets
  // 1 to 4.
  auto u16 = [&bytes](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  const uint8_t type = bytes.empty() ? 0 : bytes[0];
  // Each field is 0 in a file shorter than the header, which the check then rejects.
  const uint32_t rate = bytes.size() < kOwnHeaderBytes ? 0 : u16(1) | static_cast<uint32_t>(u16(3)) << 16;
  const uint16_t bits = bytes.size() < kOwnHeaderBytes ? 0 : u16(5);
  const uint16_t channels = bytes.size() < kOwnHeaderBytes ? 0 : u16(7);
  // Type 0x57 holds raw 16-bit samples with any non-zero channel count, mixed like a WAV's; type
  // 0x53 holds mono codec frames.
  const bool raw = type == 0x57;
  if (bytes.size() < kOwnHeaderBytes || (type != 0x57 && type != 0x53) || !IsFileRate(rate) || bits != 16 ||
      (raw ? channels == 0 : channels != 1))
    return fail(2, Named("Cannot load %1: it is not a sound file of this editor.", path));

  LoadSession session(this);
  session.progress.loadAudioStart(ClampToInt(bytes.size()));
  QVector<short> mono;
  const uint8_t* body = bytes.data() + kOwnHeaderBytes;
  const size_t bodySize = bytes.size() - kOwnHeaderBytes;
  try {
    if (raw) {
      mono.reserve(static_cast<int>(std::min<size_t>(bodySize / (channels == 2 ? 4 : 2), kMaxSamples)));
      MixToMono(body, bodySize, channels, mono);
    } else {
      // The codec is made for the file's rate, mono and 16 bits.
      SpeexCodec codec(WaveFormat::Make(rate, 16, 1));
      if (!codec.HasCodec()) return fail(2, Named("Cannot load %1: its sample rate has no speech codec.", path));
      const int frame = codec.FrameSize();
      std::vector<int16_t> samples(static_cast<size_t>(frame));
      // Whole frames only: a length past the codec's limit or the file's end, or a frame that does not
      // decode, is where the damage begins.
      for (size_t at = 0; at < bodySize;) {
        // Each frame is one length byte and its data; DecodeFrame gets the pointer at that byte.
        // With a body of 100 bytes and frames of 37, frames start at 0 and 38; the one at 76 would
        // end at 114 and stops the loop.
        const size_t length = body[at];
        if (length > SpeexCodec::kMaxFrameBytes - 1 || at + 1 + length > bodySize) break;
        if (codec.DecodeFrame(body + at, samples.data()) != 0) break;
        // Keeps mono within kMaxSamples and reuses the memory message of the catch below.
        if (mono.size() > kMaxSamples - frame) throw std::bad_alloc();
        mono.append(QVector<short>(samples.begin(), samples.end()));
        at += 1 + length;
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(2, Named("Cannot load %1: it is too long for the memory there is.", path));
  }
  session.progress.loadAudioProgress(ClampToInt(bytes.size()));
  session.progress.loadAudioEnd();
  // Frees the file's bytes before the conversion.
  bytes = {};
  // Also reached when the first frame is already damaged.
  if (mono.isEmpty()) return fail(2, Named("Cannot load %1: it holds no sound.", path));

  if (static_cast<int>(rate) == kWorkingRate) {
    // Already in the working format: the editor's own saving comes back sample for sample.
    m_wave->samples() = std::move(mono);
  } else if (ConvertLoaded(session.processor, mono, static_cast<int>(rate), path)) {
    std::clog << "wndEditor::LoadOwnFile(1) - finishes.." << std::endl;
    return 1;
  }
  // Reached from both branches above; the wave now holds the working rate.
  handleNewWave(kWorkingRate, 16, 1, m_wave->samples().size());
  std::clog << "wndEditor::LoadOwnFile() - finishes.." << std::endl;
  return 0;
}

}  // namespace wavesmith
