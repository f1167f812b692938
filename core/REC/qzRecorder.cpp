/*
 * Captures into one growing byte vector on the engine's thread, and when the capture device closes
 * it normalizes the whole recording, encodes it 20 ms at a time through the Speex pipe into the
 * writer and signals WaitDone. The constructor sets up and starts the input engine at once.
 * captured_ mirrors the stored size for readers on other threads.
 */
#include "core/REC/qzRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/AUD2/SampleBuffer.h"
#include "core/CoreLog.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

// The search starts at index 0 and moves only on a strictly greater magnitude, so the first of
// equal peaks wins. Example: {100, -300, 300} gives peak -300 and factor 100, and the samples
// become {10000, -30000, 30000}.
int NormalizeRecording(int16_t* samples, size_t count) {
  size_t loudest = 0;
  for (size_t i = 1; i < count; ++i)
    if (std::abs(int(samples[i])) > std::abs(int(samples[loudest]))) loudest = i;
  const int peak = count ? samples[loudest] : 0;
  if (peak == 0) return 0;
  const double factor = double(qzRecorder::kPeak) / std::abs(peak);
  // Truncation toward zero; the largest product is ±30000, so nothing overflows.
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * factor);
  return peak;
}

qzRecorder::qzRecorder(const AudioFormat& format, FileWriter2* writer) : format_(format), pipe_(format), writer_(writer) {
  Setup(0, format_, 8);
  CORE_LOG("qzRecorder::qzRecorder() - Record setup ok..");
  Start(0);
}

qzRecorder::~qzRecorder() { EndEngine(); }

bool qzRecorder::WaitDone(uint32_t ms) {
  if (!InputOpened()) {
    // No microphone: no close notice will come, and the file keeps only its header.
    CORE_LOG("qzRecorder::WaitDone() - no capture device, the file keeps its header only.");
    writer_->Close();
    return true;
  }
  std::unique_lock<std::mutex> l(doneMu_);
  return vcl::GetClock().WaitFor(doneCv_, l, ms, [&] { return done_; });
}

int qzRecorder::ThInputOpen(const media::WaveNotice&) {
  try {
    // A failed reserve is only logged; the vector still grows as buffers arrive.
    store_.reserve(size_t(format_.bytesPerSec) * kReserveSeconds);
  } catch (const std::bad_alloc&) {
    CORE_LOG("qzRecorder::ThInputOpen() - cannot reserve %u bytes", unsigned(format_.bytesPerSec * kReserveSeconds));
  }
  return 0;
}

int qzRecorder::ThInputProcess(const media::WaveNotice& n) {
  if (!n.buffer || n.buffer->recorded == 0) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(n.buffer->data.data());
  try {
    // Only the bytes the device reported are copied, capped at the buffer's size; a failed insert
    // is logged and capturing goes on.
    store_.insert(store_.end(), p, p + std::min(n.buffer->recorded, n.buffer->data.size()));
  } catch (const std::bad_alloc&) {
    CORE_LOG("qzRecorder::ThInputProcess() - out of memory at %u bytes", unsigned(store_.size()));
  }
  captured_ = store_.size();
  return 0;
}

int qzRecorder::ThInputClose(const media::WaveNotice&) {
  CORE_LOG("qzRecorder::ThInputClose() - buffsize: %d", int(store_.size()));
  // There are two bytes per 16-bit sample, so an odd trailing byte is not scaled.
  const size_t count = store_.size() / 2;
  auto* samples = reinterpret_cast<int16_t*>(store_.data());
  const int peak = NormalizeRecording(samples, count);
  CORE_LOG("qzRecorder::ThInputClose() - max_element: %d", peak);
  CORE_LOG("qzRecorder::ThInputClose() - transform ok");
  CORE_LOG("qzRecorder::ThInputClose() - encode start");
  // Example: at 32 bytes per ms (16000 Hz, 16 bits, mono) a frame is 640 bytes, or 320 samples.
  const size_t frameBytes = size_t(format_.bytesPerMs) * 20;
  SampleBuffer frame(frameBytes);
  VoicePacket packet;
  if (frame.Data()) {
    for (size_t off = 0; off < store_.size(); off += frameBytes) {
      // A last frame shorter than 20 ms is padded with silence.
      const size_t n = std::min(frameBytes, store_.size() - off);
      frame.Zero();
      std::memcpy(frame.Data(), store_.data() + off, n);
      pipe_.Encode(frame, packet);
      writer_->Write(packet);
    }
  }
  CORE_LOG("qzRecorder::ThInputClose() - encode end");
  // done_ is set only after the file is closed, so a WaitDone that returns true finds the file
  // complete.
  writer_->Close();
  {
    std::lock_guard<std::mutex> g(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
  return 0;
}

}  // namespace qzcore
