/*
 * Encodes and decodes the headers of both recording formats byte by byte at fixed little-endian
 * offsets, and derives packet sizes, silent packets, durations and seek offsets. Recognizing a
 * file peeks at its first five bytes and restores the position, so a header reader can start at
 * the same place.
 */
#include "core/RecordingFormat.h"

#include <algorithm>
#include <cstring>

namespace qzcore {

namespace {

// Turns pairs of lowercase hex digits into bytes; an odd final digit is dropped because the loop
// needs both characters of a pair.
std::vector<uint8_t> FromHex(const char* hex) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

// The least significant byte comes first: 0x1234 is stored as 34 12.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Adds no terminator; the caller's zeroed array supplies the padding, so a string that fills all
// room bytes has no NUL.
void PutText(uint8_t* p, size_t room, const std::string& s) { std::memcpy(p, s.data(), std::min(room, s.size())); }
std::string GetText(const uint8_t* p, size_t room) {
  const void* nul = std::memchr(p, 0, room);
  size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : room;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

int PacketSizeForRate(uint32_t rate) {
  switch (rate) {
    case 32000: return 90;
    case 16000: return 70;
    case 8000: return 38;
    default: return 0;
  }
}

int PacketSizeForConnType(int connType) {
  switch (connType) {
    case 0: return 90;
    case 1: return 70;
    case 2: return 38;
    default: return 0;
  }
}

const std::vector<uint8_t>& SilencePacket(int connType) {
  static const std::vector<uint8_t> kUltra = FromHex(
      "3e9d1b9a2000017fffffffffffdb6db6db6db68800bfffffffffffedb6db6db6db51005ffffffffffff6db6db6db6da6002fff"
      "fffffffffb6db6db6db6db3b60ababababab0ababababab0ababababab0ababababab93b600000");
  static const std::vector<uint8_t> kWide = FromHex(
      "369d1b9a20000168e8e8e8e8e8e8e88400b4747474747474744c005a3a3a3a3a3a3a3a30002d1d1d1d1d1d1d1d1b3b60ababab"
      "abab0ababababab0ababababab0ababababab7");
  static const std::vector<uint8_t> kNarrow =
      FromHex("2e9d1b9a2000017fffffffffff8100bfffffffffffd4805fffffffffffef402ffffffffffff7");
  static const std::vector<uint8_t> kNone;
  switch (connType) {
    case 0: return kUltra;
    case 1: return kWide;
    case 2: return kNarrow;
    default: return kNone;
  }
}

std::array<uint8_t, kZoaHeaderSize> EncodeZoaHeader(const ZoaHeader& h) {
  std::array<uint8_t, kZoaHeaderSize> b{};
  std::memcpy(b.data(), "ZORVA", 5);
  PutU16(&b[6], static_cast<uint16_t>(h.version));
  PutU32(&b[8], static_cast<uint32_t>(h.connType));
  // Only 19 of the date's 20 bytes are written, so byte 31 stays 0.
  PutText(&b[12], kRecordingDateSize - 1, h.date);
  PutU32(&b[32], h.localId);
  // Example: 36 + 192 = 228 leaves bytes 228..231 zero before remoteId at 232; remoteNick ends at
  // 236 + 192 = 428, and bytes 428..431 stay zero.
  PutText(&b[36], kRecordingNickSize, h.localNick);
  PutU32(&b[232], h.remoteId);
  PutText(&b[236], kRecordingNickSize, h.remoteNick);
  return b;
}

bool DecodeZoaHeader(const uint8_t* data, size_t size, ZoaHeader* h) {
  if (size < static_cast<size_t>(kZoaHeaderSize) || std::memcmp(data, "ZORVA", 5) != 0) return false;
  h->version = static_cast<int16_t>(GetU16(data + 6));
  h->connType = static_cast<int32_t>(GetU32(data + 8));
  h->date = GetText(data + 12, kRecordingDateSize);
  h->localId = GetU32(data + 32);
  h->localNick = GetText(data + 36, kRecordingNickSize);
  h->remoteId = GetU32(data + 232);
  h->remoteNick = GetText(data + 236, kRecordingNickSize);
  return true;
}

std::vector<uint8_t> EncodeZovHeader(const ZovHeader& h) {
  // The comment is clamped to the 16-bit length field: a 70000-byte comment keeps 65535 bytes,
  // making the header 21 + 65535 = 65556 bytes.
  const size_t commentLen = std::min<size_t>(h.comment.size(), 0xFFFF);
  std::vector<uint8_t> b(kZovFixedHeaderSize + commentLen);
  std::memcpy(b.data(), "ZORVV", 5);
  // The magic takes bytes 0..4, with version at 5, the rates at 7 and 11, bits at 15, channels at
  // 17, the length at 19 and the comment from 21.
  PutU16(&b[5], h.version);
  PutU32(&b[7], h.originalRate);
  PutU32(&b[11], h.speexRate);
  PutU16(&b[15], h.bitsPerSample);
  PutU16(&b[17], h.channels);
  PutU16(&b[19], static_cast<uint16_t>(commentLen));
  std::memcpy(b.data() + kZovFixedHeaderSize, h.comment.data(), commentLen);
  return b;
}

int ReadZovHeader(std::FILE* f, ZovHeader* h, int* headerSize) {
  uint8_t b[kZovFixedHeaderSize];
  // The magic is read alone first, so a file shorter than five bytes gives 1 and a wrong magic
  // gives 2.
  if (std::fread(b, 1, 5, f) != 5) return 1;
  if (std::memcmp(b, "ZORVV", 5) != 0) return 2;
  if (std::fread(b + 5, 1, kZovFixedHeaderSize - 5, f) != static_cast<size_t>(kZovFixedHeaderSize - 5)) return 1;
  h->version = GetU16(b + 5);
  h->originalRate = GetU32(b + 7);
  h->speexRate = GetU32(b + 11);
  h->bitsPerSample = GetU16(b + 15);
  h->channels = GetU16(b + 17);
  const uint16_t commentLen = GetU16(b + 19);
  h->comment.assign(commentLen, '\0');
  // A file that ends inside the comment returns 1 with the fixed fields already filled in.
  if (commentLen && std::fread(h->comment.data(), 1, commentLen, f) != commentLen) return 1;
  *headerSize = kZovFixedHeaderSize + commentLen;
  return 0;
}

RecordingKind RecognizeRecording(const uint8_t* data, size_t size) {
  if (size < 5 || std::memcmp(data, "ZORV", 4) != 0) return RecordingKind::None;
  if (data[4] == 'A') return RecordingKind::Zoa;
  if (data[4] == 'V') return RecordingKind::Zov;
  return RecordingKind::None;
}

RecordingKind RecognizeRecording(std::FILE* f) {
  const long pos = std::ftell(f);
  uint8_t b[5];
  const size_t n = std::fread(b, 1, 5, f);
  // Clearing the end-of-file mark set by a file under five bytes keeps the next read from failing
  // at once; when ftell fails, the position is not restored.
  std::clearerr(f);
  if (pos >= 0) std::fseek(f, pos, SEEK_SET);
  return RecognizeRecording(b, n);
}

int64_t RecordingDurationMs(int64_t fileSize, int headerSize, int packetSize, int channels) {
  if (packetSize <= 0 || channels <= 0 || fileSize < headerSize) return 0;
  // Example: 7021 bytes, a 21-byte header, 70-byte packets and one channel give 7000 / 70 / 1 * 20
  // = 2000 ms; a partial last packet does not count.
  return (fileSize - headerSize) / packetSize / channels * 20;
}

int64_t RecordingSeekOffset(int headerSize, int packetSize, int channels, int64_t ms) {
  // The time is rounded down to a whole 20 ms packet: 50 ms with those values gives 21 + 70 * 1 *
  // 2 = 161.
  return headerSize + static_cast<int64_t>(packetSize) * channels * (ms / 20);
}

}  // namespace qzcore
