/*
 * Plays a built-in sound by name: its WAVE bytes are parsed, a fresh WaveOut from the installed
 * factory or ALSA plays them, and the call returns only after Drain and Close. The default tone is
 * built once, on first use.
 */
#include "platform/media/Sounds.h"

#include <cmath>
#include <string>

#include "platform/media/Wave.h"

namespace media {

std::string_view DefaultSound() {
  static const std::string wav = [] {
    const WaveFormat f{1, 16000, 16};
    std::string pcm;
    // 16000 * 150 / 1000 gives 2400 samples.
    const int n = f.samplesPerSec * 150 / 1000;
    for (int i = 0; i < n; ++i) {
      // A short fall-off at both ends keeps the tone from clicking.
      const double edge = std::min(1.0, std::min(i, n - 1 - i) / 160.0);
      const auto v = int16_t(std::lround(8000.0 * edge * std::sin(2 * M_PI * 880.0 * i / f.samplesPerSec)));
      pcm.push_back(char(v & 0xFF));
      pcm.push_back(char((v >> 8) & 0xFF));
    }
    return MakeWav(f, pcm);
  }();
  return wav;
}

bool PlaySound(std::string_view name) {
  std::string_view wav = BuiltinSound(name);
  const bool known = !wav.empty();
  if (!known) wav = DefaultSound();
  WaveFormat format;
  std::string pcm;
  if (!ParseWav(wav, format, pcm)) return false;
  auto out = CreateWaveOut();
  if (!out || !out->Open(format)) return false;
  out->Write(pcm.data(), pcm.size());
  out->Drain();
  out->Close();
  return known;
}

}  // namespace media
