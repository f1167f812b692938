#pragma once
// ZOA_Mod: reads a recorded conversation (.zoa). Each 20 ms step holds a packet of side 0 (the
// local voice) and one of side 1 (the remote voice); the selected sides are decoded and mixed
// into one channel with clipping, the others skipped over in the file. With gap skipping on, a
// run of silent steps plays up to the maximum silent run and the rest of it is skipped.
#include <atomic>
#include <memory>
#include <vector>

#include "core/PLAY/Audio_Mod.h"
#include "core/PLAY/SpeexDecoder.h"

namespace qzcore {

class ZOA_Mod : public Audio_Mod {
 public:
  ZOA_Mod(bool skipGap, int sideMask, int maxSilentRun);

  int openFile(const std::u16string& path, AudioFormat* format) override;
  int nextBlock(char* buffer, size_t bytes) override;

  // Bit 0 side 0 (local), bit 1 side 1 (remote); -1 all.
  void SetSideMask(int mask) { sideMask_ = mask; }
  int SideMask() const { return sideMask_.load(); }
  void SetSkipGap(bool on) { skipGap_ = on; }
  bool SkipGap() const { return skipGap_.load(); }

 private:
  std::atomic<int> sideMask_;
  std::atomic<bool> skipGap_;
  const int maxSilentRun_;
  int silentRun_ = 0;
  int connType_ = 1;
  std::vector<uint8_t> packet_[2];
  std::vector<int16_t> pcm_[2];
  std::unique_ptr<SpeexDecoder> decoder_[2];
};

}  // namespace qzcore
