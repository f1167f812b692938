#pragma once
// sndBuffers: the PCM format and the 20 ms buffers of a sound output.
#include <memory>
#include <vector>

#include "core/AUD2/AudioFormat.h"
#include "platform/media/WaveDevice.h"

namespace qzcore {

class sndBuffers {
 public:
  virtual ~sndBuffers();
  // Fills the format and makes count zero-filled buffers of 20 ms, each buffer's user value its
  // index. 0, or 1 when memory ran out.
  virtual int Setup(const AudioFormat& format, int count);
  virtual void Release();
  virtual int Start() = 0;
  virtual int Reset() = 0;

  const media::WaveFormat& Format() const { return waveFormat_; }
  size_t Count() const { return headers_.size(); }

 protected:
  media::WaveFormat waveFormat_;
  std::vector<std::unique_ptr<media::WaveBuffer>> headers_;
};

}  // namespace qzcore
