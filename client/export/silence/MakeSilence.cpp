// Build-time generator of the export's silence clips: MPEG-2 Layer III, 22,050 Hz, mono, 32 kbit/s,
// every frame 104 bytes. Usage: make_silence <output folder>; writes SILENCE250, SILENCE500,
// SILENCE1000 and SILENCE2000 there.
//
// LAME encodes digital silence without the bit reservoir, so each frame's main data lies inside the
// frame; a padded frame then only carries an unused byte at its end, which is dropped with the padding
// bit cleared. A clip is a run of such frames whose play time is its length plus 60 to 75 ms, the
// margin the encoder's lead-in and tail frames add.
#include <lame/lame.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kFrameSamples = 576;  // MPEG-2 Layer III
constexpr int kFrameBytes = 104;

bool EncodeSilence(int samples, std::vector<unsigned char>& out) {
  lame_global_flags* gf = lame_init();
  if (!gf) return false;
  lame_set_in_samplerate(gf, kRate);
  lame_set_out_samplerate(gf, kRate);
  lame_set_num_channels(gf, 1);
  lame_set_mode(gf, MONO);
  lame_set_brate(gf, 32);
  lame_set_VBR(gf, vbr_off);
  lame_set_bWriteVbrTag(gf, 0);
  lame_set_disable_reservoir(gf, 1);
  lame_set_error_protection(gf, 0);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return false;
  }
  std::vector<short> pcm(static_cast<size_t>(samples), 0);
  std::vector<unsigned char> buf(static_cast<size_t>(samples) * 5 / 4 + 7200 + 16384);
  int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), samples, buf.data(), static_cast<int>(buf.size()));
  if (n < 0) {
    lame_close(gf);
    return false;
  }
  int m = lame_encode_flush(gf, buf.data() + n, static_cast<int>(buf.size()) - n);
  lame_close(gf);
  if (m < 0) return false;
  out.assign(buf.begin(), buf.begin() + n + m);
  return true;
}

// Splits the stream into frames, each cut to 104 bytes with its padding bit cleared.
bool SplitFrames(const std::vector<unsigned char>& s, std::vector<std::vector<unsigned char>>& frames) {
  size_t p = 0;
  while (p + 4 <= s.size()) {
    // MPEG-2 (ID bits 10), Layer III, no CRC, 32 kbit/s (index 4), 22,050 Hz (index 0).
    if (s[p] != 0xFF || (s[p + 1] & 0xFE) != 0xF2 || (s[p + 2] & 0xFC) != 0x40) return false;
    const bool padded = (s[p + 2] & 0x02) != 0;
    const size_t len = static_cast<size_t>(kFrameBytes) + (padded ? 1 : 0);
    if (p + len > s.size()) return false;
    std::vector<unsigned char> f(s.begin() + static_cast<long>(p), s.begin() + static_cast<long>(p + kFrameBytes));
    f[2] &= static_cast<unsigned char>(~0x02);
    frames.push_back(std::move(f));
    p += len;
  }
  return p == s.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_silence <folder>\n");
    return 2;
  }
  const struct {
    const char* name;
    int ms;
  } clips[] = {{"SILENCE250", 250}, {"SILENCE500", 500}, {"SILENCE1000", 1000}, {"SILENCE2000", 2000}};
  // Enough encoded silence for the longest clip; the frames are taken from its steady middle part.
  std::vector<unsigned char> stream;
  std::vector<std::vector<unsigned char>> frames;
  if (!EncodeSilence(kRate * 4, stream) || !SplitFrames(stream, frames) || frames.size() < 100) {
    std::fprintf(stderr, "make_silence: encoding failed\n");
    return 1;
  }
  for (const auto& c : clips) {
    // The fewest frames that cover the clip plus the 60 ms margin (at most 26.1 ms over it).
    const double frameMs = 1000.0 * kFrameSamples / kRate;
    int count = 0;
    while (count * frameMs < c.ms + 60.0) ++count;
    std::string path = std::string(argv[1]) + "/" + c.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    for (int i = 0; i < count; ++i) {
      const auto& fr = frames[static_cast<size_t>(10 + i % 80)];
      if (std::fwrite(fr.data(), 1, fr.size(), f) != fr.size()) return 1;
    }
    if (std::fclose(f) != 0) return 1;
  }
  return 0;
}
