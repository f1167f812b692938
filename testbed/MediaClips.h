#pragma once
// Small generated media for the demo data: voices as MP3 (LAME) and pictures as JPEG (libjpeg).
#include <cstdint>
#include <string>

namespace testbed {

// A mono MP3 of a tone that rises from startHz to endHz over ms milliseconds, faded in and out.
std::string MakeToneMp3(double startHz, double endHz, int ms);

// A width x height JPEG of a colour pattern chosen by seed.
std::string MakePatternJpeg(int width, int height, uint32_t seed);

}  // namespace testbed
