#pragma once
// A buffer header of the sound card engine: the platform's wave buffer, whose data block holds
// 20 ms and whose user field holds a capture header's index or a playback header's user block
// (90 bytes, or the call's VoicePacket that replaces it).
#include "core/AUD2/VoicePacket.h"
#include "platform/media/WaveDevice.h"

namespace qzcore {

using WaveHeader = media::WaveBuffer;

// The playback header's user block read as the packet it carries.
inline VoicePacket& PacketOf(const WaveHeader& header) { return *reinterpret_cast<VoicePacket*>(header.user); }

}  // namespace qzcore
