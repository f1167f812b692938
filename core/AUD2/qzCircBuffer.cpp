/*
 * Keeps the call's packets in a fixed ring of slots, tracked by head (the oldest), tail (the next
 * write) and count. qzJitterBuffer wraps one ring built with overwrite on and takes its mutex in
 * each public step, calling only the ring and the Locked helpers inside, so no step locks twice.
 * It also keeps marker_, an index into the ring: each front drop moves it down by one or, at zero
 * or below, recomputes it as the first packet not flagged voice, and PushMarked sets it when none
 * is held.
 */
#include "core/AUD2/qzCircBuffer.h"

#include <cstdio>

namespace qzcore {

// A capacity of zero or less becomes one, so the modulo in every index step never divides by zero.
qzCircBuffer::qzCircBuffer(int capacity, bool overwrite)
    : slots_(static_cast<size_t>(capacity > 0 ? capacity : 1)),
      capacity_(capacity > 0 ? capacity : 1),
      overwrite_(overwrite) {
  std::printf("qzCircBuffer::m_buffer = %p\n", static_cast<void*>(slots_.data()));
}

void qzCircBuffer::Push(const VoicePacket& packet) {
  if (count_ == capacity_ && !overwrite_) throw qzExpBufferFull(count_);
  slots_[tail_] = packet;
  tail_ = (tail_ + 1) % capacity_;
  // When full with overwrite, the write lands on the head slot, so head moves on with tail:
  // capacity 3, head 0, tail 0 and count 3 give a write to slot 0, tail 1, head 1, count still 3.
  if (count_ < capacity_)
    ++count_;
  else
    head_ = (head_ + 1) % capacity_;
}

VoicePacket& qzCircBuffer::Pop() {
  if (count_ == 0) throw qzExpBufferOutOfRange(count_, 0);
  VoicePacket& slot = slots_[head_];
  head_ = (head_ + 1) % capacity_;
  --count_;
  return slot;
}

VoicePacket& qzCircBuffer::At(int i) {
  if (i < 0 || i >= count_) throw qzExpBufferOutOfRange(count_, i);
  return slots_[(head_ + i) % capacity_];
}

void qzJitterBuffer::Push(const VoicePacket& packet) {
  std::lock_guard<std::mutex> g(mu_);
  ring_.Push(packet);
}

VoicePacket qzJitterBuffer::Pop() {
  std::lock_guard<std::mutex> g(mu_);
  return ring_.Pop();
}

VoicePacket qzJitterBuffer::At(int i) {
  std::lock_guard<std::mutex> g(mu_);
  return ring_.At(i);
}

int qzJitterBuffer::Count() {
  std::lock_guard<std::mutex> g(mu_);
  return ring_.Count();
}

bool qzJitterBuffer::FrontIsVoice() {
  std::lock_guard<std::mutex> g(mu_);
  return ring_.Front().voice == 1;
}

int qzJitterBuffer::CountLeadingSilence() {
  std::lock_guard<std::mutex> g(mu_);
  int n = 0;
  while (n < ring_.Count() && ring_.At(n).voice == 0) ++n;
  return n;
}

int qzJitterBuffer::FirstSilenceIndexLocked() {
  for (int i = 0; i < ring_.Count(); ++i)
    if (ring_.At(i).voice != 1) return i;
  return -1;
}

int qzJitterBuffer::FirstSilenceIndex() {
  std::lock_guard<std::mutex> g(mu_);
  return FirstSilenceIndexLocked();
}

void qzJitterBuffer::DropFrontLocked() {
  // Marker 3 becomes 2 as the packets shift down one place; at 0 or -1 the scan over the remaining
  // packets finds the first non-voice one, or -1.
  ring_.Pop();
  if (marker_ <= 0)
    marker_ = FirstSilenceIndexLocked();
  else
    --marker_;
}

void qzJitterBuffer::DropFront() {
  std::lock_guard<std::mutex> g(mu_);
  DropFrontLocked();
}

void qzJitterBuffer::PopInto(VoicePacket& packet) {
  std::lock_guard<std::mutex> g(mu_);
  packet = ring_.Front();
  DropFrontLocked();
}

void qzJitterBuffer::DropLeadingSilence(int n) {
  std::lock_guard<std::mutex> g(mu_);
  for (int i = 0; i < n; ++i) {
    if (ring_.Count() == 0 || ring_.Front().voice != 0) break;
    DropFrontLocked();
  }
}

void qzJitterBuffer::PushMarked(const VoicePacket& packet) {
  std::lock_guard<std::mutex> g(mu_);
  try {
    ring_.Push(packet);
  } catch (const qzExpBufferFull&) {
  }
  // The index is taken after the push, so with count 5 the new packet sits at index 4; a marker
  // already held is kept.
  if (marker_ == -1 && packet.voice == 0) marker_ = ring_.Count() - 1;
}

int qzJitterBuffer::Marker() {
  std::lock_guard<std::mutex> g(mu_);
  return marker_;
}

}  // namespace qzcore
