#pragma once
// ZOV_Mod: reads a single voice (.zov): a header with the rates, the channel count and the
// comment, then one Speex packet per 20 ms, decoded straight into the device buffer.
#include <memory>
#include <vector>

#include "core/PLAY/Audio_Mod.h"
#include "core/PLAY/SpeexDecoder.h"

namespace qzcore {

class ZOV_Mod : public Audio_Mod {
 public:
  ZOV_Mod();

  // The device is opened with the header's channel count: mono or stereo, what any sound device
  // plays. A count up to 65,535 would ask for megabytes per 20 ms block.
  static constexpr int kMaxChannels = 2;

  int openFile(const std::u16string& path, AudioFormat* format) override;
  int nextBlock(char* buffer, size_t bytes) override;

 private:
  std::vector<uint8_t> packet_;
  std::unique_ptr<SpeexDecoder> decoder_;
};

}  // namespace qzcore
