#pragma once
// A buffer header of the sound card engine, in the shape of the platform's wave header: a 20 ms
// data block, its length, the user field (a capture header's index; a playback header's user
// block, which the call replaces by its VoicePacket) and the done flag.
#include <cstdint>

#include "core/AUD2/VoicePacket.h"

namespace qzcore {

inline constexpr uint32_t WHDR_DONE = 0x00000001;
inline constexpr uint32_t WHDR_PREPARED = 0x00000002;

struct WaveHeader {
  char* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;

  // The playback header's user block read as the packet it carries.
  VoicePacket& Packet() const { return *reinterpret_cast<VoicePacket*>(dwUser); }
};

}  // namespace qzcore
