#pragma once
// A block of 16-bit PCM and its length in bytes. The block comes from a non-throwing allocation:
// Data() is null when memory ran out. Zero-filled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace qzcore {

class SampleBuffer {
 public:
  explicit SampleBuffer(size_t bytes) : data_(new (std::nothrow) uint8_t[bytes]()), length_(data_ ? bytes : 0) {}
  ~SampleBuffer() { delete[] data_; }
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int16_t* Samples() { return reinterpret_cast<int16_t*>(data_); }
  const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(data_); }
  size_t Length() const { return length_; }
  size_t SampleCount() const { return length_ / 2; }
  void Zero() {
    if (data_) std::memset(data_, 0, length_);
  }

 private:
  uint8_t* data_;
  size_t length_;
};

}  // namespace qzcore
