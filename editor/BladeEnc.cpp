/*
 * Exposes libmp3lame, loaded at run time, through BladeEnc-style entry points: LoadBladeEnc binds
 * LAME's functions into a global table and hands back pointers to the adapter's own functions. A
 * stream runs beInitStream, then beEncodeChunk for each chunk, then beDeinitStream to flush and
 * fetch the VBR header frame, then beCloseStream. beCloseStream moves that frame into one global
 * slot, which beWriteVBRHeader later takes. One mutex guards the library name, the call log and
 * that slot.
 */
#include "editor/BladeEnc.h"

#include <dlfcn.h>
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace wavesmith {

namespace {

// The part of libmp3lame the adapter calls, bound with dlsym.
struct Lame {
  decltype(&lame_init) init;
  decltype(&lame_set_in_samplerate) set_in_samplerate;
  decltype(&lame_set_out_samplerate) set_out_samplerate;
  decltype(&lame_set_num_channels) set_num_channels;
  decltype(&lame_set_mode) set_mode;
  decltype(&lame_set_brate) set_brate;
  decltype(&lame_set_quality) set_quality;
  decltype(&lame_set_VBR) set_VBR;
  decltype(&lame_set_VBR_q) set_VBR_q;
  decltype(&lame_set_VBR_min_bitrate_kbps) set_VBR_min_bitrate_kbps;
  decltype(&lame_set_VBR_max_bitrate_kbps) set_VBR_max_bitrate_kbps;
  decltype(&lame_set_bWriteVbrTag) set_bWriteVbrTag;
  decltype(&lame_init_params) init_params;
  decltype(&lame_get_framesize) get_framesize;
  decltype(&get_lame_version_numerical) get_version;
  decltype(&lame_encode_buffer) encode_buffer;
  decltype(&lame_encode_flush) encode_flush;
  decltype(&lame_get_lametag_frame) get_lametag_frame;
  decltype(&lame_close) close;
};

// One encoder per handle: the handle given to the caller is this object's address, and it stays
// owned until beCloseStream deletes it.
struct Stream {
  lame_global_flags* flags = nullptr;
  // The output size announced to the caller; it is passed to LAME as the limit for each chunk and
  // for the flush.
  uint32_t bufferSize = 0;
  bool vbrHeader = false;
  std::vector<uint8_t> tag;  // the VBR header frame, known after the last frame
};

std::mutex g_mu;
std::string g_libraryName = "libmp3lame.so.0";
Lame g_lame;  // bound by the last successful load
bool g_recording = false;
std::vector<std::string> g_calls;
// The header of the last stream closed with one, kept for beWriteVBRHeader as LAME's own
// library keeps it.
std::vector<uint8_t> g_pendingTag;

void Log(std::string call) {
  std::lock_guard lock(g_mu);
  if (g_recording) g_calls.push_back(std::move(call));
}

Stream* FromHandle(HBE_STREAM h) { return reinterpret_cast<Stream*>(h); }

BE_ERR InitStream(BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize, HBE_STREAM* stream) {
  Log("beInitStream");
  // Null pointers are refused before any encoder is made, and so is a configuration that is not
  // the LAME form or whose struct is older or smaller than BE_CONFIG.
  if (!config || !samples || !bufferSize || !stream) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  if (config->dwConfig != BE_CONFIG_LAME || config->dwStructVersion < 1 || config->dwStructSize < sizeof(BE_CONFIG))
    return BE_ERR_INVALID_FORMAT;
  // MPEG-1 defines only 32000, 44100 and 48000 Hz, so MPEG1 with any other input rate is refused;
  // other versions take the rate as given.
  const bool mpeg1Rate = config->dwSampleRate == 32000 || config->dwSampleRate == 44100 || config->dwSampleRate == 48000;
  if (config->dwMpegVersion == MPEG1 && !mpeg1Rate) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  int quality;
  // The preset chooses LAME's quality, where a lower number means a slower, better search: high is
  // 2, normal 5 and low 7, and any other preset is refused.
  switch (config->nPreset) {
    case LQP_NORMAL_QUALITY: quality = 5; break;
    case LQP_LOW_QUALITY: quality = 7; break;
    case LQP_HIGH_QUALITY: quality = 2; break;
    default: return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  const bool mono = config->nMode == BE_MP3_MODE_MONO;
  auto s = std::make_unique<Stream>();
  s->flags = g_lame.init();
  if (!s->flags) return BE_ERR_NO_MORE_HANDLES;
  lame_global_flags* f = s->flags;
  g_lame.set_in_samplerate(f, static_cast<int>(config->dwSampleRate));
  g_lame.set_out_samplerate(f, static_cast<int>(config->dwReSampleRate));
  g_lame.set_num_channels(f, mono ? 1 : 2);
  g_lame.set_mode(f, static_cast<MPEG_mode>(config->nMode));
  g_lame.set_quality(f, quality);
  if (config->bEnableVBR) {
    // The old method maps to vbr_rh, the new one to vbr_mtrh, and anything else to LAME's default.
    // A bitrate of 0 leaves LAME's own minimum or maximum in place.
    const vbr_mode method = config->nVbrMethod == VBR_METHOD_OLD   ? vbr_rh
                            : config->nVbrMethod == VBR_METHOD_NEW ? vbr_mtrh
                                                                   : vbr_default;
    g_lame.set_VBR(f, method);
    g_lame.set_VBR_q(f, config->nVBRQuality);
    if (config->dwBitrate) g_lame.set_VBR_min_bitrate_kbps(f, static_cast<int>(config->dwBitrate));
    if (config->dwMaxBitrate) g_lame.set_VBR_max_bitrate_kbps(f, static_cast<int>(config->dwMaxBitrate));
  } else {
    g_lame.set_VBR(f, vbr_off);
    g_lame.set_brate(f, static_cast<int>(config->dwBitrate));
  }
  s->vbrHeader = config->bWriteVBRHeader != 0;
  g_lame.set_bWriteVbrTag(f, s->vbrHeader ? 1 : 0);
  // If LAME rejects the settings, the encoder is closed and the Stream freed, and no handle is
  // returned. On success, a stereo frame of 1152 gives 2304 samples and a buffer of 2304 × 5 / 4 +
  // 7200 = 10080 bytes.
  if (g_lame.init_params(f) < 0) {
    g_lame.close(f);
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  *samples = static_cast<uint32_t>(g_lame.get_framesize(f)) * (mono ? 1 : 2);
  // LAME's worst case for a chunk: 1.25 × samples + 7200 bytes.
  s->bufferSize = *samples * 5 / 4 + 7200;
  *bufferSize = s->bufferSize;
  *stream = reinterpret_cast<HBE_STREAM>(s.release());
  return BE_ERR_SUCCESSFUL;
}

BE_ERR EncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* in, uint8_t* out, uint32_t* outBytes) {
  Log("beEncodeChunk " + std::to_string(samples));
  Stream* s = FromHandle(stream);
  if (!s || !s->flags) return BE_ERR_INVALID_HANDLE;
  // A chunk is what beInitStream announced: one frame, so LAME's output stays within the buffer.
  const int n = g_lame.encode_buffer(s->flags, in, nullptr, static_cast<int>(samples), out,
                                     static_cast<int>(s->bufferSize));
  // LAME returns -1 when the output buffer is too small, and its other negative codes become a
  // parameter error; *outBytes keeps the 0 it would otherwise lose.
  if (n < 0) return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outBytes = static_cast<uint32_t>(n);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR DeinitStream(HBE_STREAM stream, uint8_t* out, uint32_t* outBytes) {
  Log("beDeinitStream");
  Stream* s = FromHandle(stream);
  if (!s || !s->flags) return BE_ERR_INVALID_HANDLE;
  const int n = g_lame.encode_flush(s->flags, out, static_cast<int>(s->bufferSize));
  if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
  *outBytes = static_cast<uint32_t>(n);
  // The frame is fetched into at most 4096 bytes. LAME returns the size it needs, so a frame that
  // would not fit leaves the tag empty, and beWriteVBRHeader then refuses.
  if (s->vbrHeader) {
    s->tag.resize(4096);
    const size_t size = g_lame.get_lametag_frame(s->flags, s->tag.data(), s->tag.size());
    s->tag.resize(size <= 4096 ? size : 0);
  }
  return BE_ERR_SUCCESSFUL;
}

BE_ERR CloseStream(HBE_STREAM stream) {
  Log("beCloseStream");
  // The unique_ptr takes the Stream first, so it is freed on every return, including the one for a
  // null encoder.
  std::unique_ptr<Stream> s(FromHandle(stream));
  if (!s || !s->flags) return BE_ERR_INVALID_HANDLE;
  // Only a stream closed with a header replaces the pending frame, even when that frame came out
  // empty, so the last such stream wins.
  if (s->vbrHeader) {
    std::lock_guard lock(g_mu);
    g_pendingTag = std::move(s->tag);
  }
  g_lame.close(s->flags);
  return BE_ERR_SUCCESSFUL;
}

// Reports LAME's major and minor numbers in the last two fields, and writes nothing when version
// is null.
void Version(BE_VERSION* version) {
  Log("beVersion");
  if (!version) return;
  lame_version_t v{};
  g_lame.get_version(&v);
  *version = BE_VERSION{1, 32, static_cast<uint8_t>(v.major), static_cast<uint8_t>(v.minor)};
}

// Writes the header frame over the placeholder that LAME put first in the stream.
BE_ERR WriteVBRHeader(const char* mp3File) {
  Log("beWriteVBRHeader");
  std::vector<uint8_t> tag;
  {
    // The frame is taken out under the lock, so it is written at most once: a second call finds
    // the slot empty and fails.
    std::lock_guard lock(g_mu);
    tag.swap(g_pendingTag);
  }
  if (tag.empty() || !mp3File) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // "r+b" opens the existing file without truncating it, and the write starts at offset 0, over
  // the stream's first bytes.
  std::FILE* f = std::fopen(mp3File, "r+b");
  if (!f) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const bool written = std::fwrite(tag.data(), 1, tag.size(), f) == tag.size();
  const bool closed = std::fclose(f) == 0;
  // Both a full write and a clean close are required, since buffered bytes reach the file only at
  // fclose.
  return written && closed ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

template <typename T>
bool Bind(void* lib, const char* name, T& slot) {
  // Each symbol is looked up by name and cast to its slot's exact type; a missing symbol leaves
  // the slot null and the result false.
  slot = reinterpret_cast<T>(dlsym(lib, name));
  return slot != nullptr;
}

// The adapter's exports, found by name as the loader of the encoder library finds them.
struct NamedEntry {
  const char* name;
  void* function;
};

}  // namespace

EncoderLoad LoadBladeEnc(BladeEncEntryPoints& entryPoints) {
  const std::string name = LameLibraryName();
  void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return EncoderLoad::NoLibrary;
  // The bindings go into a local table, and the && chain stops at the first missing symbol. g_lame
  // is replaced only when all nineteen are bound, so a failed load keeps the previous bindings.
  Lame lame{};
  const bool bound = Bind(lib, "lame_init", lame.init) && Bind(lib, "lame_set_in_samplerate", lame.set_in_samplerate) &&
                     Bind(lib, "lame_set_out_samplerate", lame.set_out_samplerate) &&
                     Bind(lib, "lame_set_num_channels", lame.set_num_channels) &&
                     Bind(lib, "lame_set_mode", lame.set_mode) && Bind(lib, "lame_set_brate", lame.set_brate) &&
                     Bind(lib, "lame_set_quality", lame.set_quality) && Bind(lib, "lame_set_VBR", lame.set_VBR) &&
                     Bind(lib, "lame_set_VBR_q", lame.set_VBR_q) &&
                     Bind(lib, "lame_set_VBR_min_bitrate_kbps", lame.set_VBR_min_bitrate_kbps) &&
                     Bind(lib, "lame_set_VBR_max_bitrate_kbps", lame.set_VBR_max_bitrate_kbps) &&
                     Bind(lib, "lame_set_bWriteVbrTag", lame.set_bWriteVbrTag) &&
                     Bind(lib, "lame_init_params", lame.init_params) &&
                     Bind(lib, "lame_get_framesize", lame.get_framesize) &&
                     Bind(lib, "get_lame_version_numerical", lame.get_version) &&
                     Bind(lib, "lame_encode_buffer", lame.encode_buffer) &&
                     Bind(lib, "lame_encode_flush", lame.encode_flush) &&
                     Bind(lib, "lame_get_lametag_frame", lame.get_lametag_frame) && Bind(lib, "lame_close", lame.close);
  // The library stays loaded (a later load finds it again by name); bound or not, nothing of it is
  // freed while a stream might use it.
  if (!bound) return EncoderLoad::NoEntryPoints;
  g_lame = lame;
  static const NamedEntry entries[] = {
      {"beInitStream", reinterpret_cast<void*>(&InitStream)},
      {"beEncodeChunk", reinterpret_cast<void*>(&EncodeChunk)},
      {"beDeinitStream", reinterpret_cast<void*>(&DeinitStream)},
      {"beCloseStream", reinterpret_cast<void*>(&CloseStream)},
      {"beVersion", reinterpret_cast<void*>(&Version)},
      {"beWriteVBRHeader", reinterpret_cast<void*>(&WriteVBRHeader)},
  };
  // Each of the six functions is looked up by name, and entryPoints is written only when all of
  // them are found.
  auto find = [&](const char* wanted) -> void* {
    for (const auto& e : entries)
      if (std::strcmp(e.name, wanted) == 0) return e.function;
    return nullptr;
  };
  BladeEncEntryPoints ep;
  ep.beInitStream = reinterpret_cast<decltype(ep.beInitStream)>(find("beInitStream"));
  ep.beEncodeChunk = reinterpret_cast<decltype(ep.beEncodeChunk)>(find("beEncodeChunk"));
  ep.beDeinitStream = reinterpret_cast<decltype(ep.beDeinitStream)>(find("beDeinitStream"));
  ep.beCloseStream = reinterpret_cast<decltype(ep.beCloseStream)>(find("beCloseStream"));
  ep.beVersion = reinterpret_cast<decltype(ep.beVersion)>(find("beVersion"));
  ep.beWriteVBRHeader = reinterpret_cast<decltype(ep.beWriteVBRHeader)>(find("beWriteVBRHeader"));
  if (!ep.beInitStream || !ep.beEncodeChunk || !ep.beDeinitStream || !ep.beCloseStream || !ep.beVersion ||
      !ep.beWriteVBRHeader)
    return EncoderLoad::NoEntryPoints;
  entryPoints = ep;
  return EncoderLoad::Loaded;
}

// The name takes effect at the next LoadBladeEnc; until a load of the new name succeeds, the
// bindings already made stay in use.
void SetLameLibraryName(const std::string& name) {
  std::lock_guard lock(g_mu);
  g_libraryName = name;
}

std::string LameLibraryName() {
  std::lock_guard lock(g_mu);
  return g_libraryName;
}

// Switching recording either way clears the log, so each recording starts empty.
void RecordBladeEncCalls(bool on) {
  std::lock_guard lock(g_mu);
  g_recording = on;
  g_calls.clear();
}

// Returns a copy, so the caller can read it while later calls go on being recorded.
std::vector<std::string> RecordedBladeEncCalls() {
  std::lock_guard lock(g_mu);
  return g_calls;
}

}  // namespace wavesmith
