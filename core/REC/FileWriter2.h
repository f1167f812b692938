#pragma once
// FileWriter2: the voice recorder's .zov file. The header goes out as soon as the file is
// created; the packets follow when the recording is encoded. Without a file (it could not be
// created) every write does nothing.
#include <cstdio>
#include <string>

#include "core/AUD2/AudioFormat.h"
#include "core/AUD2/VoicePacket.h"
#include "core/RecordingFormat.h"

namespace qzcore {

class FileWriter2 {
 public:
  static constexpr size_t kStreamBuffer = 19000;

  FileWriter2(const std::u16string& path, const AudioFormat& format, const std::string& comment);
  ~FileWriter2();
  FileWriter2(const FileWriter2&) = delete;
  FileWriter2& operator=(const FileWriter2&) = delete;

  // Appends the packet's encoded bytes.
  void Write(const VoicePacket& packet);
  // Flushes and closes the file; later writes do nothing.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const ZovHeader& Header() const { return header_; }

 private:
  std::FILE* file_ = nullptr;
  ZovHeader header_;
  bool writeFailed_ = false;  // logged once
};

}  // namespace qzcore
