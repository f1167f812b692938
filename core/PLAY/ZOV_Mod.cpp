#include "core/PLAY/ZOV_Mod.h"

#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/RecordingFormat.h"

namespace qzcore {

ZOV_Mod::ZOV_Mod() : Audio_Mod("ZOV_Mod", "ZOV", "ZORVV") {}

int ZOV_Mod::openFile(const std::u16string& path, AudioFormat* format) {
  // Runs before the output exists, on the host's thread alone; without the lock, so that a
  // callback of the events raised here may seek.
  CloseLocked();
  if (!OpenForReading(path, "ZOV_Mod::openFile() - Failed opening file.\n")) return 1;
  ZovHeader h;
  int headerSize = 0;
  if (ReadZovHeader(file_, &h, &headerSize) != 0) {
    // A file cut inside its header is reported like any other unusable one: the host waits for an event.
    RaiseUnusable("Cannot read header..");
    CloseLocked();
    return 2;
  }
  headerSize_ = headerSize;
  dataSize_ = fileSize_ - headerSize_;
  CORE_LOG("ZOV_Mod::openFile() - m_filesize: %d", static_cast<int>(fileSize_));
  CORE_LOG("ZOV_Mod::openFile() - m_headersize: %d", headerSize_);
  opened_ = true;
  // Without a packet size or a channel count every length below is a division by zero; a
  // sample size other than 16 bits would not hold the decoder's frames.
  const int packet = PacketSizeForRate(h.speexRate);
  const char* unusable = packet == 0 ? "Unsupported sample rate."
                         : h.channels == 0 ? "No channels."
                         : h.channels > kMaxChannels ? "Too many channels."
                         : h.bitsPerSample != 16 ? "Unsupported sample size."
                         : nullptr;
  if (unusable) {
    RaiseUnusable(unusable);
    CloseLocked();
    return 3;
  }
  packetSize_ = packet;
  channels_ = h.channels;
  fileFormat_ = AudioFormat(h.speexRate, h.bitsPerSample, h.channels);
  channelBlockBytes_ = static_cast<int>(h.speexRate * 2 / 50);
  stepBytes_ = packetSize_ * channels_;
  durationMs_ = static_cast<int>(RecordingDurationMs(fileSize_, headerSize_, packetSize_, channels_));
  packet_.assign(static_cast<size_t>(packetSize_), 0);
  decoder_ = std::make_unique<SpeexDecoder>(h.speexRate);
  bytePos_ = 0;
  posMs_ = 0;
  *format = fileFormat_;
  RaiseCallback(CB_PLAYINFO, "dwddddds", CB_PLAY_ZOV, path_.c_str(), "sizeinbytes", static_cast<int>(dataSize_),
                "sizeinmsec", durationMs_, "samplerate", static_cast<int>(h.speexRate), "bitrate",
                static_cast<int>(h.bitsPerSample), "channels", static_cast<int>(h.channels), "comment", h.comment.c_str());
  return 0;
}

int ZOV_Mod::nextBlock(char* buffer, size_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_) return 1;
  std::memset(buffer, 0, bytes);
  const size_t got = std::fread(packet_.data(), 1, packet_.size(), file_);
  if (got != packet_.size()) {
    CORE_LOG("ZOV_Mod::nextBlock() - ret(%d) != m_packetsize(%d)", static_cast<int>(got), packetSize_);
    return 1;
  }
  bytePos_ += packetSize_;
  if (bytes >= static_cast<size_t>(decoder_->FrameSamples()) * 2)
    decoder_->Decode(packet_.data(), packetSize_, reinterpret_cast<int16_t*>(buffer));
  posMs_ += 20;
  return 0;
}

}  // namespace qzcore
