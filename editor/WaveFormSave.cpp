// Saving the selection: the editor's own sound files (".tsh" raw samples, ".spx" speech-coded
// frames) and MP3 through the BladeEnc-style encoder interface.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/BladeEnc.h"
#include "editor/Dialogs.h"
#include "editor/SpeexCodec.h"
#include "editor/WaveForm.h"

namespace wavesmith {

namespace {

QString TrSave(const char* text) { return QCoreApplication::translate("WaveForm", text); }

const char kTitle[] = "Wave Smith - Error";
const char kDiscFull[] = "Error writing to output file. Disc is full?";

// A file written through stdio; every write is checked, and so is the close, where a buffered
// write to a full disc fails at the latest.
class OutputFile {
 public:
  // The name goes through the file system's 8-bit encoding; on failure m_file stays null, which
  // callers check with IsOpen before writing.
  explicit OutputFile(const QString& name) : m_file(std::fopen(QFile::encodeName(name).constData(), "wb")) {}
  // Closing here releases the handle on early returns too; the result is then ignored.
  ~OutputFile() { Close(); }
  bool IsOpen() const { return m_file != nullptr; }
  bool Write(const void* data, size_t size) {
    // After the first failure no further bytes are written, so a later Close still reports it.
    if (!m_failed && size && std::fwrite(data, 1, size, m_file) != size) m_failed = true;
    return !m_failed;
  }
  // True when every write and the close went through.
  bool Close() {
    // A second Close finds m_file null and only returns the recorded state.
    if (m_file && std::fclose(m_file) != 0) m_failed = true;
    m_file = nullptr;
    return !m_failed;
  }

 private:
  std::FILE* m_file;
  bool m_failed = false;
};

// Type byte, then rate, bits and channels, little-endian.
std::vector<uint8_t> OwnFileHeader(uint8_t type, const WaveFormat& format) {
  // The header is 9 bytes; a rate of 32000 is written as 00 7D 00 00, and 16 bits as 10 00.
  std::vector<uint8_t> h{type};
  auto put = [&h](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(format.rate, 4);
  put(format.bits, 2);
  put(format.channels, 2);
  return h;
}

}  // namespace

void WaveForm::SaveError(const QString& text, bool warning) {
  ShowMessage(this, warning ? MessageKind::Warning : MessageKind::Critical, TrSave(kTitle), text);
}

bool WaveForm::SelectionToSave(bool inclusiveEnd, int& first, int& end) {
  // An end line that does not lie after the start holds nothing: no file of silence is written
  // and reported as saved.
  first = std::max(m_selStart, 0);
  // Selection 100..199 gives end 200 for raw and 199 for the other formats; end is also cut to the
  // wave's size.
  end = std::min(inclusiveEnd ? m_selEnd + 1 : m_selEnd, Size());
  // A selection lying wholly past the wave's end passes the order check but leaves end <= first.
  if (m_selEnd > m_selStart && end > first) return true;
  SaveError(TrSave("The selection is empty: its end must lie after its start."));
  return false;
}

int WaveForm::SaveSelection(const QString& name) {
  // Matching ignores case, so "a.MP3" goes to SaveMP3.
  if (name.endsWith(".spx", Qt::CaseInsensitive)) return SaveSpeex(name);
  if (name.endsWith(".tsh", Qt::CaseInsensitive)) return SaveRaw(name);
  if (name.endsWith(".mp3", Qt::CaseInsensitive)) return SaveMP3(name);
  // The editor's dialog always gives one of the three; nothing written is never "saved".
  SaveError(TrSave("Unknown file type, nothing saved: ") + name);
  return 1;
}

int WaveForm::SaveRaw(const QString& name) {
  int first = 0, end = 0;
  if (!SelectionToSave(true, first, end)) return 1;
  OutputFile file(name);
  if (!file.IsOpen()) {
    SaveError(TrSave("Failed to open file:\n  ") + name);
    return 1;
  }
  // Each sample follows as two little-endian bytes, whatever the host's byte order.
  const auto header = OwnFileHeader(0x57, m_format);
  bool ok = file.Write(header.data(), header.size());
  for (int i = first; ok && i < end; ++i) {
    const uint16_t v = static_cast<uint16_t>(m_samples[i]);
    const uint8_t le[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    ok = file.Write(le, 2);
  }
  // Close fails for a failed write as well as for a failed close, so one check covers both.
  if (!file.Close()) {
    SaveError(TrSave(kDiscFull), true);
    return 1;
  }
  return 0;
}

int WaveForm::SaveSpeex(const QString& name) {
  int first = 0, end = 0;
  if (!SelectionToSave(false, first, end)) return 1;
  OutputFile file(name);
  if (!file.IsOpen()) {
    SaveError(TrSave("Failed to open file:\n  ") + name);
    return 1;
  }
  const auto header = OwnFileHeader(0x53, m_format);
  bool ok = file.Write(header.data(), header.size());
  // One frame is 20 ms: at 32000 Hz with 2-byte blocks that is 640 * 2 / 2 = 640 samples.
  const int frameSamples = static_cast<int>(m_format.rate / 50) * m_format.blockAlign / 2;
  std::vector<int16_t> frame(static_cast<size_t>(frameSamples));
  SpeexCodec codec(m_format);
  uint8_t out[SpeexCodec::kMaxFrameBytes];
  for (int p = first; ok && p < end; p += frameSamples) {
    // 1000 samples go as frames of 640 and 360, the second padded with 280 zeros.
    const int n = std::min(end - p, frameSamples);
    std::memcpy(frame.data(), m_samples.constData() + p, static_cast<size_t>(n) * 2);
    std::fill(frame.begin() + n, frame.end(), 0);  // the last frame is completed with silence
    // The frame is written as out[0] + 1 bytes: a count byte and the bytes after it. A nonzero
    // encoder result ends the loop like a failed write.
    ok = codec.EncodeFrame(frame.data(), out) == 0 && file.Write(out, 1u + out[0]);
  }
  if (!file.Close() || !ok) {
    SaveError(TrSave(kDiscFull), true);
    return 1;
  }
  return 0;
}

int WaveForm::SaveMP3(const QString& name) {
  int first = 0, end = 0;
  if (!SelectionToSave(false, first, end)) return 1;
  BladeEncEntryPoints be;
  // The encoder library is loaded at each save; both failures return before any file is created.
  switch (LoadBladeEnc(be)) {
    case EncoderLoad::NoLibrary:
      SaveError(TrSave("Unable to load lame_enc.dll, you can't save to mp3."));
      return 1;
    case EncoderLoad::NoEntryPoints:
      SaveError(TrSave("Unable to get LAME interfaces. Wrong lame_enc.dll version?"));
      return 1;
    case EncoderLoad::Loaded:
      break;
  }
  BE_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.dwConfig = BE_CONFIG_LAME;
  config.dwStructVersion = 1;
  config.dwStructSize = sizeof config;
  // The stream is set for 32000 Hz mono, the working format, so the samples are passed
  // unconverted.
  config.dwSampleRate = 32000;
  config.dwReSampleRate = 0;
  config.nMode = BE_MP3_MODE_MONO;
  config.dwBitrate = 32;
  config.dwMaxBitrate = 0;
  config.nPreset = LQP_HIGH_QUALITY;
  config.dwMpegVersion = MPEG1;
  config.bWriteVBRHeader = 1;
  config.bEnableVBR = 1;
  config.nVBRQuality = 0;
  config.nVbrMethod = VBR_METHOD_NEW;
  uint32_t chunk = 0, bufferSize = 0;
  HBE_STREAM stream = 0;
  // Besides the stream, this returns the samples per encode call and the output buffer's byte
  // size.
  const BE_ERR init = be.beInitStream(&config, &chunk, &bufferSize, &stream);
  if (init != BE_ERR_SUCCESSFUL) {
    SaveError(TrSave("Error opening encoding stream: ") + QString::number(init));
    return 1;
  }
  std::vector<uint8_t> buffer(bufferSize);
  const uint32_t total = static_cast<uint32_t>(end - first);
  OutputFile file(name);
  // The stream is already open, so it is closed before returning.
  if (!file.IsOpen()) {
    be.beCloseStream(stream);
    SaveError(TrSave("Error opening output file: ") + name);
    return 1;
  }
  bool ok = true;
  for (uint32_t done = 0; ok && done < total;) {
    // With a chunk of 1152, 5000 samples go as four calls of 1152 and one of 392.
    const uint32_t n = std::min(total - done, chunk);
    uint32_t produced = 0;
    ok = be.beEncodeChunk(stream, n, m_samples.constData() + first + done, buffer.data(), &produced) ==
             BE_ERR_SUCCESSFUL &&
         file.Write(buffer.data(), produced);
    done += n;
  }
  uint32_t produced = 0;
  // Deinit flushes the encoder's remaining frames into buffer; it runs after a failed loop too.
  const BE_ERR deinit = be.beDeinitStream(stream, buffer.data(), &produced);
  if (deinit != BE_ERR_SUCCESSFUL) {
    be.beCloseStream(stream);
    file.Close();
    SaveError(TrSave("beDeinitStream failed: ") + QString::number(deinit), true);
    return 1;
  }
  // The flushed bytes are written only when everything before succeeded.
  if (ok) file.Write(buffer.data(), produced);
  be.beCloseStream(stream);
  if (!file.Close() || !ok) {
    // A cut MP3 is not a saved one.
    SaveError(TrSave(kDiscFull), true);
    return 1;
  }
  // The VBR header goes into the closed file by name; its result is not checked.
  be.beWriteVBRHeader(QFile::encodeName(name).constData());
  return 0;
}

}  // namespace wavesmith
