#pragma once
// WaveFileReader: the header fields and the data chunk of a RIFF/WAVE file, read field by field.
// The format fields are taken as they come: the data are always read as 16-bit samples. And the
// mix of a stereo pair, and of whole blocks, to the editor's mono.
#include <QVector>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace wavesmith {

// The sample rates a sound file can hold; a header that claims another is damaged (a rate of
// about 2 GHz would make the resampler's set-up take seconds and hundreds of megabytes).
inline constexpr uint32_t kMinFileRate = 1000;
inline constexpr uint32_t kMaxFileRate = 384000;
inline constexpr bool IsFileRate(uint32_t rate) { return rate >= kMinFileRate && rate <= kMaxFileRate; }

class WaveFileReader {
 public:
  // 0, or 2 when the file does not begin with a RIFF/WAVE header with "fmt " first, has no "data"
  // chunk, or gives a sample rate of 0.
  int ReadHeader(std::FILE* file);
  // 1 without a file; the header result when it is not 0; 2 when the data chunk is empty or no
  // buffer can be had for it; else 0 with the data read (a file that ends early gives fewer).
  int Read(std::FILE* file);
  void Free();
  // Why the last ReadHeader or Read gave 2, in words for the user; empty after a 0.
  const char* Problem() const { return m_problem; }

  char riffTag[4] = {};
  uint32_t riffSize = 0;
  char waveTag[4] = {};
  char fmtTag[4] = {};
  uint32_t fmtSize = 0;
  uint16_t audioFormat = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  // The last chunk tag read: "data" after a successful header.
  char chunkTag[4] = {};
  uint32_t dataSize = 0;
  std::vector<uint8_t> data;

 private:
  int Fail(const char* problem) {
    m_problem = problem;
    return 2;
  }
  const char* m_problem = "";
};

// left × gain / 128 + right × gain / 128, each quotient truncated toward zero, the sum clamped.
short MixStereoSample(short left, short right, int gain);

// The most samples a QVector<short> can hold (its allocation is limited to INT_MAX bytes).
constexpr int kMaxSamples = (INT32_MAX - 64) / 2;

// Appends the little-endian 16-bit samples of `bytes` to `out`: each whole left/right pair mixed
// with gain 64 when there are two channels, every sample as it is otherwise. A trailing odd byte is
// not a sample. Throws std::bad_alloc when `out` cannot hold them.
void MixToMono(const uint8_t* bytes, size_t size, int channels, QVector<short>& out);

}  // namespace wavesmith
