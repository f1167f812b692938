#pragma once
// The editor's one format record, and the direction argument of its sound classes.
#include <cstdint>

namespace wavesmith {

struct WaveFormat {
  uint32_t rate = 0;
  uint16_t bits = 0;
  uint16_t channels = 0;
  uint16_t blockAlign = 0;      // channels * bits / 8
  uint32_t bytesPerSecond = 0;  // rate * blockAlign
  uint32_t bytesPerMs = 0;      // bytesPerSecond / 1000

  static WaveFormat Make(uint32_t rate, uint16_t bits, uint16_t channels) {
    WaveFormat f;
    f.rate = rate;
    f.bits = bits;
    f.channels = channels;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.bytesPerSecond = rate * f.blockAlign;
    f.bytesPerMs = f.bytesPerSecond / 1000;
    return f;
  }
  // Every wave is mixed to mono and resampled to this before the editor sees it.
  static WaveFormat Working() { return Make(32000, 16, 1); }
  bool operator==(const WaveFormat&) const = default;
};

// 0 input (recording), 1 output (playback), 2 both.
enum IOType : int { IOInput = 0, IOOutput = 1, IOBoth = 2 };

}  // namespace wavesmith
