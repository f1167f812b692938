#include "core/PLAY/ZOA_Mod.h"

#include <algorithm>
#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/RecordingFormat.h"

namespace qzcore {

ZOA_Mod::ZOA_Mod(bool skipGap, int sideMask, int maxSilentRun)
    : Audio_Mod("ZOA_Mod", "ZOA", "ZORVA"), sideMask_(sideMask), skipGap_(skipGap), maxSilentRun_(maxSilentRun) {}

int ZOA_Mod::openFile(const std::u16string& path, AudioFormat* format) {
  // Runs before the output exists, on the host's thread alone; without the lock, so that a
  // callback of the events raised here may seek.
  CloseLocked();
  if (!OpenForReading(path, "ZOA_Mod::openFile() - Failed opening file.\n")) return 1;
  uint8_t raw[kZoaHeaderSize];
  ZoaHeader h;
  if (std::fread(raw, 1, sizeof raw, file_) != sizeof raw || !DecodeZoaHeader(raw, sizeof raw, &h)) {
    // A file cut inside its header is reported like any other unusable one: the host waits for an event.
    RaiseUnusable("Cannot read header..");
    CloseLocked();
    return 2;
  }
  opened_ = true;
  // A header without a packet size would make every length below a division by zero.
  const int packet = PacketSizeForConnType(h.connType);
  if (h.version != 1 || packet == 0) {
    RaiseUnusable(h.version != 1 ? "Unsupported version." : "Unknown connection type.");
    CloseLocked();
    return 3;
  }
  headerSize_ = kZoaHeaderSize;
  dataSize_ = fileSize_ - headerSize_;
  connType_ = h.connType;
  packetSize_ = packet;
  const uint32_t rate = packet == 90 ? 32000 : packet == 70 ? 16000 : 8000;
  channels_ = 2;
  fileFormat_ = AudioFormat(rate, 16, 2);
  channelBlockBytes_ = static_cast<int>(rate * 2 / 50);
  stepBytes_ = packetSize_ * 2;
  durationMs_ = static_cast<int>(RecordingDurationMs(fileSize_, headerSize_, packetSize_, 2));
  for (int side = 0; side < 2; ++side) {
    packet_[side].assign(static_cast<size_t>(packetSize_), 0);
    pcm_[side].assign(static_cast<size_t>(channelBlockBytes_ / 2), 0);
    decoder_[side] = std::make_unique<SpeexDecoder>(rate);
  }
  bytePos_ = 0;
  posMs_ = 0;
  silentRun_ = 0;
  *format = AudioFormat(rate, 16, 1);  // both sides mixed into one channel
  RaiseCallback(CB_PLAYINFO, "dwddddddssdsd", CB_PLAY_ZOA, path_.c_str(), "sizeinbytes", static_cast<int>(dataSize_),
                "sizeinmsec", durationMs_, "samplerate", static_cast<int>(rate), "bitrate", 16, "channels", 2, "conntype",
                connType_, "dateofrecord", h.date.c_str(), "localnick", h.localNick.c_str(), "localid",
                static_cast<int>(h.localId), "remotenick", h.remoteNick.c_str(), "remoteid", static_cast<int>(h.remoteId));
  return 0;
}

int ZOA_Mod::nextBlock(char* buffer, size_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_) return 1;
  std::memset(buffer, 0, bytes);
  const std::vector<uint8_t>& silence = SilencePacket(connType_);
  for (;;) {
    const int mask = sideMask_.load();
    const bool skipGap = skipGap_.load();
    bool silent = true;
    for (int side = 0; side < 2; ++side) {
      if (mask & (1 << side)) {
        if (std::fread(packet_[side].data(), 1, packet_[side].size(), file_) != packet_[side].size()) return 1;
        if (silent) silent = std::equal(packet_[side].begin(), packet_[side].end(), silence.begin(), silence.end());
      } else {
        // A skip past the end of the data fails like a short read.
        if (bytePos_ + packetSize_ > dataSize_ || fseeko(file_, packetSize_, SEEK_CUR) != 0) return 2;
      }
      bytePos_ += packetSize_;
    }
    if (skipGap) {
      if (!silent) {
        silentRun_ = 0;
      } else if (silentRun_ < maxSilentRun_) {
        ++silentRun_;
      } else {
        posMs_ += 20;
        continue;
      }
    }
    auto* out = reinterpret_cast<int16_t*>(buffer);
    const size_t n = std::min(bytes / 2, static_cast<size_t>(channelBlockBytes_ / 2));
    for (int side = 0; side < 2; ++side) {
      if (!(mask & (1 << side))) continue;
      // A packet that fails to decode leaves what the decoder produced in the mix.
      decoder_[side]->Decode(packet_[side].data(), packetSize_, pcm_[side].data());
      for (size_t i = 0; i < n; ++i) {
        const int v = out[i] + pcm_[side][i] * 128 / 128;
        out[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
      }
    }
    posMs_ += 20;
    return 0;
  }
}

}  // namespace qzcore
