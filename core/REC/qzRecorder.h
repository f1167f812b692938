#pragma once
// qzRecorder: records one voice. A capture-only sound card engine that keeps every captured
// sample in memory (room for 90 s reserved at the device's open) and, only once the capture has
// been stopped and the device closed, scales the whole recording so that its loudest sample is
// ±30000, encodes it in 20 ms frames and writes the packets; then the done event is set.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/AUD2/AudioFormat.h"
#include "core/AUD2/qzSoundCard.h"
#include "core/AUD2/qzSpeexPipe.h"
#include "core/REC/FileWriter2.h"

namespace qzcore {

// Scales samples so that the one of the largest magnitude (the first of equals) becomes ±30000,
// each product truncated toward zero; all zeros stay zeros. Returns that sample's value.
int NormalizeRecording(int16_t* samples, size_t count);

class qzRecorder : public qzSoundCard {
 public:
  static constexpr int kReserveSeconds = 90;
  static constexpr int kPeak = 30000;

  // Starts capturing at once. The writer is not owned and outlives the recorder.
  qzRecorder(const AudioFormat& format, FileWriter2* writer);
  ~qzRecorder() override;

  // Waits (program clock) until the recording is written; at once when the capture device could
  // not be opened (the file then holds its header only).
  bool WaitDone(uint32_t ms);
  // Bytes captured so far (diagnosis and tests).
  size_t CapturedBytes() const { return captured_.load(); }

 protected:
  int ThInputOpen(const media::WaveNotice& n) override;
  int ThInputProcess(const media::WaveNotice& n) override;
  int ThInputClose(const media::WaveNotice& n) override;

 private:
  AudioFormat format_;
  qzSpeexPipe pipe_;
  FileWriter2* writer_;
  std::vector<uint8_t> store_;  // the engine's thread only
  std::atomic<size_t> captured_{0};
  std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool done_ = false;
};

}  // namespace qzcore
