#pragma once
// Small generated media for the demo data: voices as MP3 (LAME) and as speech-coded sound files
// (Speex), pictures as JPEG (libjpeg).
#include <cstdint>
#include <string>

namespace testbed {

// A mono MP3 of a tone that rises from startHz to endHz over ms milliseconds, faded in and out.
std::string MakeToneMp3(double startHz, double endHz, int ms);

// The same tone as a speech-coded sound file: type byte "S", rate 32000 (uint32), 16 bits and one
// channel (uint16 each), then ultra-wideband Speex frames of 640 samples, each a length byte and
// the frame's bytes; the last frame completed with silence.
std::string MakeToneSpeex(double startHz, double endHz, int ms);

// A width x height JPEG of a colour pattern chosen by seed.
std::string MakePatternJpeg(int width, int height, uint32_t seed);

}  // namespace testbed
