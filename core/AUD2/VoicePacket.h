#pragma once
// One encoded 20 ms speech frame as the sound card, the gateway socket, the call and the
// recording writer pass it around: a fixed 96-byte record, copied by value.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qzcore {

struct VoicePacket {
  static constexpr int kMaxPayload = 90;

  int8_t length = 0;                 // payload bytes: 38, 70 or 90 in practice
  uint8_t payload[kMaxPayload] = {};
  uint8_t spare = 0;
  int32_t voice = 0;                 // 1: speech; 0: silence or a gap filler

  void Clear() { *this = VoicePacket(); }
  // The payload length a reader may trust: 0..90.
  int PayloadLength() const { return length < 0 ? 0 : (length > kMaxPayload ? kMaxPayload : length); }
};

static_assert(sizeof(VoicePacket) == 96, "the record is 96 bytes");
static_assert(offsetof(VoicePacket, payload) == 1 && offsetof(VoicePacket, voice) == 92, "record layout");

}  // namespace qzcore
