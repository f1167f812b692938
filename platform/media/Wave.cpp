/*
 * Reads and writes RIFF WAVE files and decodes MP3 through mpg123. ParseWav walks the chunks,
 * taking the format from the "fmt " chunk and returning at the first "data" chunk; MakeWav writes
 * a fixed 44-byte PCM header before the samples. DecodeMp3 feeds the whole input at once, reads
 * 16-bit PCM out in chunks, and brings later segments to the first segment's channel count.
 */
#include "platform/media/Wave.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

namespace media {

namespace {

// Each char goes through uint8_t first, so a byte above 0x7F is not sign-extended into the higher
// bits.
uint32_t Le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}
uint16_t Le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}

}  // namespace

bool ParseWav(std::string_view file, WaveFormat& format, std::string& pcm) {
  // Twelve bytes hold the RIFF id, the overall size and the WAVE id.
  if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") return false;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::string_view id = file.substr(at, 4);
    const size_t declared = Le32(file.data() + at + 4);
    const size_t body = at + 8;
    // A streamed file leaves the data size open; what is there counts.
    const size_t size = std::min(declared, file.size() - body);
    if (id == "fmt ") {
      if (size < 16) return false;
      const uint16_t tag = Le16(file.data() + body);
      // Only tag 1 (PCM) and 0xFFFE (extensible) are taken; the extensible subformat is not
      // checked.
      if (tag != 1 && tag != 0xFFFE) return false;
      format.channels = Le16(file.data() + body + 2);
      format.samplesPerSec = int(Le32(file.data() + body + 4));
      format.bitsPerSample = Le16(file.data() + body + 14);
      if (!format.Valid()) return false;
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return false;
      // Trailing bytes short of a frame are dropped: 1001 bytes of stereo 16-bit (block 4) keep
      // 1000.
      pcm.assign(file.data() + body, size - size % size_t(format.BlockAlign()));
      return true;
    }
    // Chunk bodies are padded to an even length: a 5-byte chunk at 12 has its body at 20 and the
    // next chunk at 26.
    at = body + size + (size & 1);
  }
  // Reached when the chunks run out before a "data" chunk.
  return false;
}

std::string MakeWav(const WaveFormat& f, std::string_view pcm) {
  std::string s;
  s.reserve(44 + pcm.size());
  s += "RIFF";
  // 36 counts "WAVE", the 24-byte "fmt " chunk and the 8-byte "data" header.
  Put32(s, uint32_t(36 + pcm.size()));
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, uint16_t(f.channels));
  Put32(s, uint32_t(f.samplesPerSec));
  Put32(s, uint32_t(f.BytesPerSec()));
  Put16(s, uint16_t(f.BlockAlign()));
  Put16(s, uint16_t(f.bitsPerSample));
  s += "data";
  Put32(s, uint32_t(pcm.size()));
  s.append(pcm);
  return s;
}

bool DecodeMp3(std::string_view mp3, WaveFormat& format, std::string& pcm, std::string& error) {
  static std::once_flag init;
  // mpg123_init runs once per process, however many threads decode.
  std::call_once(init, [] { mpg123_init(); });
  pcm.clear();
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) {
    error = "mpg123_new failed";
    return false;
  }
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // All formats are cleared and then signed 16-bit allowed at every rate, so the decoder never
  // hands out any other encoding.
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool haveFormat = false;
  WaveFormat segment;
  // The whole MP3 is fed at once, so NEED_MORE later means the input is used up.
  if (mpg123_open_feed(h) != MPG123_OK || mpg123_feed(h, reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size()) != MPG123_OK) {
    error = mpg123_strerror(h);
    mpg123_delete(h);
    return false;
  }
  std::string chunk(16384, '\0');
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(h, reinterpret_cast<unsigned char*>(chunk.data()), chunk.size(), &done);
    // A format change carries no samples; only the first one sets the result's format.
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(h, &rate, &channels, &encoding);
      segment = WaveFormat{channels, int(rate), 16};
      if (!haveFormat) format = segment;
      haveFormat = true;
      continue;
    }
    // Bytes read before any format notice are discarded.
    if (done > 0 && haveFormat) {
      if (segment.channels == format.channels) {
        pcm.append(chunk.data(), done);
      } else {
        // Joined voices may mix mono and stereo: each part is brought to the first part's channels.
        const auto* in = reinterpret_cast<const int16_t*>(chunk.data());
        const size_t frames = done / size_t(segment.BlockAlign());
        for (size_t i = 0; i < frames; ++i) {
          int16_t v[2];
          if (segment.channels == 2) {
            // Stereo becomes mono by averaging the pair; mono becomes stereo by copying the sample
            // to both channels.
            v[0] = int16_t((int(in[2 * i]) + int(in[2 * i + 1])) / 2);
          } else {
            v[0] = v[1] = in[i];
          }
          pcm.append(reinterpret_cast<const char*>(v), size_t(format.BlockAlign()));
        }
      }
    }
    // MPG123_OK means more samples may follow.
    if (r == MPG123_OK) continue;
    if (r != MPG123_NEED_MORE && r != MPG123_DONE) {
      error = mpg123_plain_strerror(r);
      // What decoded before a damaged frame still plays.
    }
    break;
  }
  mpg123_delete(h);
  // False only when nothing decoded; after a damaged frame the result is true with the error text
  // still set.
  if (pcm.empty()) {
    if (error.empty()) error = "no MP3 frame found";
    return false;
  }
  return true;
}

}  // namespace media
