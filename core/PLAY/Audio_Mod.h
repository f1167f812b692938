#pragma once
// Audio_Mod: the player's file reader. A derived reader (ZOA_Mod, ZOV_Mod) opens one recording,
// reports its header through CB_PLAYINFO, and hands out 20 ms of PCM per nextBlock. The output
// thread reads blocks while the host's thread seeks or changes the side mask: nextBlock, seek
// and closeFile run under the reader's lock; the mask and the gap flag are single values read
// once per step.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/AUD2/AudioFormat.h"

namespace qzcore {

class Audio_Mod {
 public:
  Audio_Mod(const char* name, const char* typeTag, const char* magic);
  virtual ~Audio_Mod();
  Audio_Mod(const Audio_Mod&) = delete;
  Audio_Mod& operator=(const Audio_Mod&) = delete;

  // 0 when the file is open and its header usable (the device format in *format); otherwise
  // the file is closed again: 1 it cannot be opened, 2 its header cannot be read, 3 its header
  // is of no use (CB_PLAYINFO 2 with 16000 raised).
  virtual int openFile(const std::u16string& path, AudioFormat* format) = 0;
  // Fills buffer (one device buffer of 20 ms) with the next block; 0, or non-zero at the end.
  virtual int nextBlock(char* buffer, size_t bytes) = 0;
  virtual void closeFile();
  // Moves to the step of ms (rounded down to 20 ms); a place past the end is ignored. 0 when
  // the file is open.
  virtual int seek(int ms);

  const char* Name() const { return name_; }
  const char* TypeTag() const { return typeTag_; }
  const std::u16string& Path() const { return path_; }
  int PositionMs() const { return posMs_.load(); }
  int64_t PositionBytes() const { return bytePos_.load(); }
  int DurationMs() const { return durationMs_; }
  int64_t DataSize() const { return dataSize_; }
  int HeaderSize() const { return headerSize_; }
  int PacketSize() const { return packetSize_; }
  bool Opened() const { return opened_; }

 protected:
  // Opens the path for binary reading and takes its size; on failure logs failLog and raises
  // CB_PLAYINFO 2 with errnum 0 "System Error.".
  bool OpenForReading(const std::u16string& path, const char* failLog);
  void CloseLocked();
  // CB_PLAYINFO 2 with 16000 "Unrecognized file format." for a header the reader cannot use.
  void RaiseUnusable(const char* why);

  const char* const name_;
  const char* const typeTag_;
  char magic_[5];
  std::mutex lock_;
  std::FILE* file_ = nullptr;
  bool opened_ = false;
  int headerSize_ = 0;
  int64_t fileSize_ = 0;
  AudioFormat fileFormat_;
  int channelBlockBytes_ = 0;  // one channel's 20 ms
  int stepBytes_ = 0;          // one 20 ms step of the file, every channel
  int channels_ = 0;           // channels of the file (the sides of a .zoa)
  int64_t dataSize_ = 0;
  int durationMs_ = 0;
  std::atomic<int64_t> bytePos_{0};
  std::atomic<int> posMs_{0};
  int packetSize_ = 0;
  std::u16string path_;
};

}  // namespace qzcore
