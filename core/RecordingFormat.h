#pragma once
// The two recording formats: ".zoa" (a call, both sides, 432-byte header) and ".zov" (one voice,
// 21-byte header plus a comment). Headers are written and read field by field, little-endian;
// the bodies are fixed-size Speex packets, one per 20 ms and channel.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qzcore {

inline constexpr int kZoaHeaderSize = 432;
inline constexpr int kZovFixedHeaderSize = 21;
inline constexpr int kRecordingNickSize = 192;
inline constexpr int kRecordingDateSize = 20;

// Packet bytes by Speex rate (32000 -> 90, 16000 -> 70, 8000 -> 38) and by .zoa connection
// type (0 -> 90, 1 -> 70, 2 -> 38); 0 for anything else.
int PacketSizeForRate(uint32_t rate);
int PacketSizeForConnType(int connType);

// The encoded silent frame of a connection type (empty for an unknown type).
const std::vector<uint8_t>& SilencePacket(int connType);

struct ZoaHeader {
  int16_t version = 1;
  int32_t connType = 1;
  std::string date;        // "%Y.%m.%d. %H:%M", at most 19 bytes kept
  uint32_t localId = 0;
  std::string localNick;   // at most 192 bytes kept
  uint32_t remoteId = 0;
  std::string remoteNick;
};

std::array<uint8_t, kZoaHeaderSize> EncodeZoaHeader(const ZoaHeader& h);
// False when fewer than 432 bytes are given or the magic is not "ZORVA". A text field ends at
// its first NUL or at the field's end, never past it.
bool DecodeZoaHeader(const uint8_t* data, size_t size, ZoaHeader* h);

struct ZovHeader {
  uint16_t version = 1;
  uint32_t originalRate = 16000;
  uint32_t speexRate = 16000;
  uint16_t bitsPerSample = 16;
  uint16_t channels = 1;
  std::string comment;     // at most 65535 bytes
};

std::vector<uint8_t> EncodeZovHeader(const ZovHeader& h);
// Reads the header from the file's current position. 0 on success (*headerSize = 21 + comment
// length), 2 when the magic is not "ZORVV", 1 when the file ends inside the header.
int ReadZovHeader(std::FILE* f, ZovHeader* h, int* headerSize);

enum class RecordingKind { None, Zoa, Zov };
// Looks at the first five bytes at the current position and puts the position back.
RecordingKind RecognizeRecording(std::FILE* f);
RecordingKind RecognizeRecording(const uint8_t* data, size_t size);

// duration = data size / packet size / channels * 20, integer divisions in that order; 0 for a
// packet size or channel count of 0 and for a file shorter than its header.
int64_t RecordingDurationMs(int64_t fileSize, int headerSize, int packetSize, int channels);
// header size + packet size * channels * (ms / 20)
int64_t RecordingSeekOffset(int headerSize, int packetSize, int channels, int64_t ms);

}  // namespace qzcore
