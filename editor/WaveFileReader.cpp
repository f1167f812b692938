/*
 * Reads a RIFF/WAVE header strictly in order: the RIFF and WAVE tags, then a "fmt " chunk that
 * must come first with its 16 standard bytes, then chunks skipped until "data". Each failure
 * stores a translatable reason through Fail and returns 2. Read then fills the data buffer in one
 * read, sized by the header but capped to the bytes the file still holds. MixToMono turns those
 * bytes into the editor's mono 16-bit samples, appended to a QVector.
 */
#include "editor/WaveFileReader.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <new>

namespace wavesmith {

namespace {

bool ReadBytes(std::FILE* f, void* to, size_t n) { return std::fread(to, 1, n, f) == n; }

bool ReadU16(std::FILE* f, uint16_t& v) {
  uint8_t b[2];
  if (!ReadBytes(f, b, 2)) return false;
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  v = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool ReadU32(std::FILE* f, uint32_t& v) {
  uint8_t b[4];
  if (!ReadBytes(f, b, 4)) return false;
  v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
      static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool Is(const char (&tag)[4], const char* want) { return std::memcmp(tag, want, 4) == 0; }

// Forward within the file; a skip that leaves the file means the next read fails.
bool Skip(std::FILE* f, uint32_t n) { return n == 0 || std::fseek(f, static_cast<long>(n), SEEK_CUR) == 0; }

// The read position is restored afterwards; -1 when the position or end cannot be found, so the
// caller keeps the header's size.
long long BytesLeft(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end < here ? 0 : end - here;
}

}  // namespace

int WaveFileReader::ReadHeader(std::FILE* f) {
  // QT_TRANSLATE_NOOP only marks the text for the "wndEditor" context; whoever shows Problem()
  // translates it there.
  static const char kNotWave[] = QT_TRANSLATE_NOOP("wndEditor", "it is not a RIFF/WAVE file");
  // Cleared so a header that reads cleanly leaves Problem() empty.
  m_problem = "";
  if (std::fseek(f, 0, SEEK_SET) != 0) return Fail(kNotWave);
  if (!ReadBytes(f, riffTag, 4) || !Is(riffTag, "RIFF") || !ReadU32(f, riffSize)) return Fail(kNotWave);
  if (!ReadBytes(f, waveTag, 4) || !Is(waveTag, "WAVE")) return Fail(kNotWave);
  if (!ReadBytes(f, fmtTag, 4) || !Is(fmtTag, "fmt "))
    return Fail(QT_TRANSLATE_NOOP("wndEditor", "its \"fmt \" chunk does not follow the RIFF/WAVE header"));
  if (!ReadU32(f, fmtSize) || !ReadU16(f, audioFormat) || !ReadU16(f, channels) || !ReadU32(f, sampleRate) ||
      !ReadU32(f, byteRate) || !ReadU16(f, blockAlign) || !ReadU16(f, bitsPerSample))
    return Fail(QT_TRANSLATE_NOOP("wndEditor", "its \"fmt \" chunk is cut short"));
  static const char kNoData[] = QT_TRANSLATE_NOOP("wndEditor", "it has no \"data\" chunk");
  // A longer "fmt " chunk, such as 18 bytes with an extension size, has its extra 2 bytes skipped
  // so the next tag read lines up.
  if (fmtSize > 16 && !Skip(f, fmtSize - 16)) return Fail(kNoData);
  if (!ReadBytes(f, chunkTag, 4)) return Fail(kNoData);
  while (!Is(chunkTag, "data")) {
    uint32_t size = 0;
    // Each chunk before "data" is passed over by its own size field.
    if (!ReadU32(f, size) || !Skip(f, size) || !ReadBytes(f, chunkTag, 4)) return Fail(kNoData);
  }
  if (!ReadU32(f, dataSize)) return Fail(kNoData);
  // Nothing can be resampled from a rate of 0, and a rate no sound file has is damage.
  if (sampleRate == 0) return Fail(QT_TRANSLATE_NOOP("wndEditor", "its sample rate is 0"));
  if (!IsFileRate(sampleRate))
    return Fail(QT_TRANSLATE_NOOP("wndEditor", "its sample rate is not one a sound file can have"));
  // A damaged size asks for no more than the file holds.
  const long long left = BytesLeft(f);
  // A header claiming 1,000,000 data bytes with 4000 left in the file reads 4000.
  if (left >= 0 && dataSize > left) dataSize = static_cast<uint32_t>(left);
  return 0;
}

int WaveFileReader::Read(std::FILE* f) {
  if (!f) return 1;
  if (int r = ReadHeader(f)) return r;
  if (dataSize == 0) return Fail(QT_TRANSLATE_NOOP("wndEditor", "its \"data\" chunk is empty"));
  try {
    // A huge size can make the allocation throw.
    data.resize(dataSize);
  } catch (const std::bad_alloc&) {
    Free();
    return Fail(QT_TRANSLATE_NOOP("wndEditor", "there is not enough memory for its sound data"));
  }
  // fread may deliver fewer bytes when the file ends early; the buffer shrinks to what arrived.
  data.resize(std::fread(data.data(), 1, dataSize, f));
  return 0;
}

// Swapping with an empty vector releases the capacity, which clear would keep.
void WaveFileReader::Free() { std::vector<uint8_t>().swap(data); }

short MixStereoSample(short left, short right, int gain) {
  // Truncation toward zero as the shift gives it: 127 added to a negative product first.
  auto part = [gain](short s) {
    int p = s * gain;
    // With gain 64, s = -3 gives p = -192; adding 127 gives -65, and >> 7 gives -1, as -1.5
    // truncated; without it the shift would give -2.
    if (p < 0) p += 127;
    return p >> 7;
  };
  // With gain 64 each part lies within [-16384, 16383], so the clamp only matters for larger
  // gains.
  return static_cast<short>(std::clamp(part(left) + part(right), -32768, 32767));
}

void MixToMono(const uint8_t* bytes, size_t size, int channels, QVector<short>& out) {
  const size_t samples = size / 2;
  // In stereo, an unpaired last sample is dropped.
  const size_t mixed = channels == 2 ? samples / 2 : samples;
  const int start = out.size();
  // Checked against the room left before the count is cast to int.
  if (mixed > static_cast<size_t>(kMaxSamples - start)) throw std::bad_alloc();
  const int count = static_cast<int>(mixed);
  // QVector's resize grows to the exact size: grow by doubling when the caller's reserve runs out.
  if (start + count > out.capacity()) out.reserve(std::max(start + count, 2 * out.capacity()));
  out.resize(start + count);
  short* to = out.data() + start;
  auto at = [bytes](size_t i) { return static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  for (int i = 0; i < count; ++i)
    to[i] = channels == 2 ? MixStereoSample(at(2 * size_t(i)), at(2 * size_t(i) + 1), 64) : at(size_t(i));
}

}  // namespace wavesmith
