#pragma once
// qzCircBuffer: a fixed ring of VoicePacket records. qzJitterBuffer: the call's ring of incoming
// packets, shared by the gateway socket's thread (pushes) and the sound card's thread (reads and
// drops), so every one of its steps runs under its own mutex.
#include <mutex>
#include <vector>

#include "core/AUD2/VoicePacket.h"
#include "core/AUD2/qzException.h"

namespace qzcore {

class qzCircBuffer {
 public:
  qzCircBuffer(int capacity, bool overwrite);
  qzCircBuffer(const qzCircBuffer&) = delete;
  qzCircBuffer& operator=(const qzCircBuffer&) = delete;

  // Throws qzExpBufferFull (fill = count) when full without overwrite; with overwrite the
  // oldest packet is lost.
  void Push(const VoicePacket& packet);
  // The oldest slot; valid until a later push reuses it. Throws qzExpBufferOutOfRange (count, 0).
  VoicePacket& Pop();
  // Slot head + i; throws qzExpBufferOutOfRange (count, i) when i >= count.
  VoicePacket& At(int i);
  VoicePacket& Front() { return At(0); }
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }

 private:
  std::vector<VoicePacket> slots_;
  int head_ = 0;
  int tail_ = 0;
  const int capacity_;
  int count_ = 0;
  const bool overwrite_;
};

class qzJitterBuffer {
 public:
  explicit qzJitterBuffer(int capacity) : ring_(capacity, true) {}

  void Push(const VoicePacket& packet);
  // A copy of the oldest packet: the slot itself may be reused by the pushing thread at once.
  VoicePacket Pop();
  VoicePacket At(int i);
  int Count();

  bool FrontIsVoice();
  int CountLeadingSilence();
  // Index of the first packet whose voice flag is not 1; -1 when all are voice.
  int FirstSilenceIndex();
  void DropFront();
  void PopInto(VoicePacket& packet);
  void DropLeadingSilence(int n);
  // Push that swallows a full ring and locates the first silence for the marker.
  void PushMarked(const VoicePacket& packet);
  // Voice packets at the front known to end before a silence packet; -1 when none located.
  int Marker();

 private:
  int FirstSilenceIndexLocked();
  void DropFrontLocked();

  std::mutex mu_;
  qzCircBuffer ring_;
  int marker_ = -1;
};

}  // namespace qzcore
