#pragma once
// Sound data: WAVE files (PCM) and MP3 decoding with mpg123.
#include <string>
#include <string_view>

#include "platform/media/WaveOut.h"

namespace media {

// A RIFF WAVE file of PCM samples: its format and sample bytes. False for anything else.
bool ParseWav(std::string_view file, WaveFormat& format, std::string& pcm);
// A RIFF WAVE file of the samples.
std::string MakeWav(const WaveFormat& format, std::string_view pcm);

// Decodes MP3 bytes (ID3 tags allowed) to 16-bit PCM; false, with the reason in error, when no
// frame decodes.
bool DecodeMp3(std::string_view mp3, WaveFormat& format, std::string& pcm, std::string& error);

// The length of PCM bytes in milliseconds.
inline int DurationMs(const WaveFormat& f, size_t bytes) {
  return f.BytesPerSec() > 0 ? int(uint64_t(bytes) * 1000 / uint64_t(f.BytesPerSec())) : 0;
}

}  // namespace media
