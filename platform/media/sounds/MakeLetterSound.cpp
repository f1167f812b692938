// Build-time tool: turns a WAVE file that espeak-ng spoke into a built-in letter sound, PCM mono
// 16,000 Hz 16-bit (speexdsp's resampler). Usage: zorv_make_letter_sound <in.wav> <out.wav>
#include <speex/speex_resampler.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/media/Wave.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <in.wav> <out.wav>\n", argv[0]);
    // Bad usage exits with 2. Any input or output failure exits with 1, and success with 0.
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // The whole input is read into memory. A file that cannot be opened yields an empty string.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  media::WaveFormat f;
  std::string pcm;
  if (!media::ParseWav(bytes, f, pcm) || f.bitsPerSample != 16) {
    std::fprintf(stderr, "%s: not a 16-bit PCM WAVE file\n", argv[1]);
    return 1;
  }
  // Down to one channel first.
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  // Frames are whole blocks, and any leftover bytes are dropped.
  const size_t frames = pcm.size() / size_t(f.BlockAlign());
  std::vector<int16_t> mono(frames);
  for (size_t i = 0; i < frames; ++i) {
    int sum = 0;
    for (int c = 0; c < f.channels; ++c) sum += s[i * size_t(f.channels) + size_t(c)];
    // Channels are averaged with truncation toward zero, e.g. left 100 and right -301 give -201/2
    // = -100.
    mono[i] = int16_t(sum / f.channels);
  }
  const media::WaveFormat target{1, 16000, 16};
  // Room scales by the rate ratio plus 64 spare, e.g. 22050 frames at 22050 Hz give 16064 samples.
  std::vector<int16_t> out(frames * size_t(target.samplesPerSec) / size_t(f.samplesPerSec) + 64);
  int err = 0;
  SpeexResamplerState* r =
      speex_resampler_init(1, spx_uint32_t(f.samplesPerSec), spx_uint32_t(target.samplesPerSec), 8, &err);
  if (!r) return 1;
  spx_uint32_t inLen = spx_uint32_t(mono.size()), outLen = spx_uint32_t(out.size());
  // One call converts the whole buffer. inLen and outLen return the counts consumed and produced,
  // so out is trimmed to outLen.
  speex_resampler_process_int(r, 0, mono.data(), &inLen, out.data(), &outLen);
  speex_resampler_destroy(r);
  out.resize(outLen);
  if (out.empty()) {
    std::fprintf(stderr, "%s: no samples\n", argv[1]);
    return 1;
  }
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  // Samples go out in host byte order, two bytes each.
  o << media::MakeWav(target, std::string_view(reinterpret_cast<const char*>(out.data()), out.size() * 2));
  // The stream state reports any open or write failure.
  return o ? 0 : 1;
}
