/*
 * Makes the demo's media in memory: rising tones as MP3 or as a Speex-coded sound file, and JPEG
 * colour patterns. Both tone encoders build the same 16-bit chirp with a 20 ms fade at each end
 * and then hand it to their codec. Each tone goes through Cached, which keys a file by codec and
 * parameters in the folder named by ZORV_TESTBED_CLIP_CACHE, returns that file's bytes when
 * present, and otherwise encodes the tone and stores it. MakePatternJpeg is not cached.
 */
#include "testbed/MediaClips.h"

#include <jpeglib.h>
#include <lame/lame.h>
#include <speex/speex.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testbed {

namespace {

// Encoding the demo's clips is most of a service's start-up, and every test starts a service of
// its own, in a process of its own: with ZORV_TESTBED_CLIP_CACHE naming a folder, a clip is made
// once and read back from there. The version in the name keeps clips of an older encoder out.
std::string Cached(const char* kind, double startHz, double endHz, int ms, const std::function<std::string()>& make) {
  // With the variable unset or empty, every call encodes afresh and nothing touches the disk.
  const char* dir = std::getenv("ZORV_TESTBED_CLIP_CACHE");
  if (!dir || !*dir) return make();
  namespace fs = std::filesystem;
  char name[128];
  // The key carries every parameter, so different tones never share a file; for example mp3, 440,
  // 880 and 500 give v1-mp3-440.000-880.000-500.
  std::snprintf(name, sizeof name, "v1-%s-%.3f-%.3f-%d", kind, startHz, endHz, ms);
  const fs::path file = fs::path(dir) / name;
  {
    // Read in blocks: every test's service reads its clips here, and byte by byte it showed in
    // each test's start.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // An empty or unreadable file counts as missing and falls through to encoding, so a clip is
    // never served empty from the cache.
    if (in && bytes << in.rdbuf() && !bytes.str().empty()) return bytes.str();
  }
  std::string data = make();
  std::error_code ec;
  // Errors are ignored here: if the folder cannot be made, the write below fails and the clip is
  // returned uncached.
  fs::create_directories(dir, ec);
  // Whole or not at all: other test processes may read the clip at the same moment.
  const fs::path tmp = file.string() + ".tmp" + std::to_string(::getpid());
  {
    // The process id in the temporary name keeps two processes that encode the same clip from
    // writing into one file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed write still returns the freshly made clip; only the cache entry is given up.
    if (!out.flush()) {
      out.close();
      fs::remove(tmp, ec);
      return data;
    }
  }
  // The rename puts the whole file in place in one step, so a reader sees either no file or all of
  // it; if it fails, the leftover temporary file is removed.
  fs::rename(tmp, file, ec);
  if (ec) fs::remove(tmp, ec);
  return data;
}

// Declared ahead so the two Make functions can wrap them in Cached; both are defined below in the
// same unnamed namespace.
std::string EncodeToneMp3(double startHz, double endHz, int ms);
std::string EncodeToneSpeex(double startHz, double endHz, int ms);

}  // namespace

std::string MakeToneMp3(double startHz, double endHz, int ms) {
  // The lambda captures by reference, which holds only because Cached calls it before returning.
  return Cached("mp3", startHz, endHz, ms, [&] { return EncodeToneMp3(startHz, endHz, ms); });
}

std::string MakeToneSpeex(double startHz, double endHz, int ms) {
  return Cached("spx", startHz, endHz, ms, [&] { return EncodeToneSpeex(startHz, endHz, ms); });
}

namespace {

std::string EncodeToneMp3(double startHz, double endHz, int ms) {
  constexpr int kRate = 16000;
  // The sample count is truncated, so 500 ms at 16000 Hz gives n = 8000 samples; fade = 320
  // samples is 20 ms.
  const int n = kRate * ms / 1000;
  std::vector<short> pcm(static_cast<size_t>(n));
  double phase = 0;
  const int fade = kRate / 50;
  for (int i = 0; i < n; ++i) {
    // Frequency moves linearly from startHz at sample 0 towards endHz at sample n.
    double f = startHz + (endHz - startHz) * i / n;
    // The phase is summed sample by sample because the frequency changes each step; sin(2πft) with
    // a moving f would jump.
    phase += 2 * M_PI * f / kRate;
    // The envelope ramps from 0 to 1 over the first fade samples and back down over the last, and
    // stays at 1 between them.
    double env = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - i) / fade});
    pcm[static_cast<size_t>(i)] = static_cast<short>(std::lround(9000 * env * std::sin(phase)));
  }
  lame_global_flags* gf = lame_init();
  if (!gf) throw std::runtime_error("lame_init failed");
  lame_set_num_channels(gf, 1);
  lame_set_in_samplerate(gf, kRate);
  lame_set_out_samplerate(gf, kRate);
  lame_set_mode(gf, MONO);
  lame_set_brate(gf, 32);
  lame_set_quality(gf, 7);
  // With no VBR tag and no ID3 tag, the output is only MP3 frames.
  lame_set_bWriteVbrTag(gf, 0);
  lame_set_write_id3tag_automatic(gf, 0);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    throw std::runtime_error("lame_init_params failed");
  }
  // The buffer holds the encoded samples with a margin, plus another 7200 bytes for the frames
  // that lame_encode_flush writes after them.
  std::vector<unsigned char> buf(static_cast<size_t>(n * 5 / 4 + 7200 + 7200));
  int len = lame_encode_buffer(gf, pcm.data(), pcm.data(), n, buf.data(), static_cast<int>(buf.size()));
  // The flush writes behind the first call's output and is skipped when that call failed; the
  // encoder is closed on both paths before the check.
  int tail = len >= 0 ? lame_encode_flush(gf, buf.data() + len, static_cast<int>(buf.size()) - len) : -1;
  lame_close(gf);
  if (len < 0 || tail < 0) throw std::runtime_error("MP3 encoding failed");
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(len + tail));
}

std::string EncodeToneSpeex(double startHz, double endHz, int ms) {
  // At 32000 Hz a frame of 640 samples is 20 ms, the frame size of Speex's ultra-wideband mode
  // opened below.
  constexpr int kRate = 32000, kFrame = kRate / 50;
  const int n = kRate * ms / 1000;
  // The buffer is rounded up to whole frames and zero-filled, so the last frame ends in silence;
  // 510 ms gives n = 16320, padded to 16640 (26 frames).
  std::vector<spx_int16_t> pcm(static_cast<size_t>((n + kFrame - 1) / kFrame * kFrame), 0);
  double phase = 0;
  const int fade = kRate / 50;
  for (int i = 0; i < n; ++i) {
    double f = startHz + (endHz - startHz) * i / n;
    phase += 2 * M_PI * f / kRate;
    double env = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - i) / fade});
    pcm[static_cast<size_t>(i)] = static_cast<spx_int16_t>(std::lround(9000 * env * std::sin(phase)));
  }
  void* enc = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_UWB));
  if (!enc) throw std::runtime_error("speex_encoder_init failed");
  int quality = 8;
  speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::string out = "S";
  const uint32_t rate = kRate;
  // The rate is written as four bytes, low byte first.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(rate >> (8 * i));
  out += std::string("\x10\x00\x01\x00", 4);  // 16 bits, one channel
  char frame[256];
  for (size_t at = 0; at < pcm.size(); at += kFrame) {
    speex_bits_reset(&bits);
    speex_encode_int(enc, pcm.data() + at, &bits);
    // At most 200 bytes are taken from each frame, so the length always fits the single byte
    // written before it.
    const int len = speex_bits_write(&bits, frame, 200);
    out += static_cast<char>(len);
    out.append(frame, static_cast<size_t>(len));
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(enc);
  return out;
}

}  // namespace

// Builds a JPEG with the colour pattern, writes it into memory with jpeg_mem_dest, and returns the
// bytes as a string.
std::string MakePatternJpeg(int width, int height, uint32_t seed) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 80, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Products wrap modulo 2^32, which 256 divides, so each base is exact modulo 256; seed 1 gives
  // 37, 91 and 53.
  const int r0 = static_cast<int>(seed * 37 % 256), g0 = static_cast<int>(seed * 91 % 256),
            b0 = static_cast<int>(seed * 53 % 256);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      // Pixels closer to the centre than the square root of width*height/10 form a disc; for a 100
      // x 100 picture the squared radius is below 1000, about 31.6 pixels.
      bool disc = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < width * height / 10;
      // Inside the disc each channel is the base colour inverted; outside it is the base plus a
      // gradient in x, y or x+y.
      row[static_cast<size_t>(x) * 3 + 0] = static_cast<unsigned char>(disc ? 255 - r0 : (r0 + x * 2) % 256);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(disc ? 255 - g0 : (g0 + y * 2) % 256);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(disc ? 255 - b0 : (b0 + x + y) % 256);
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // outSize is set only once compression finishes; the library-allocated buffer is copied and then
  // released with free.
  std::string jpeg(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return jpeg;
}

}  // namespace testbed
