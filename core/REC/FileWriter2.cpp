/*
 * Creates the .zov file in binary mode with a 19000-byte stream buffer, writes the encoded header
 * at once, then appends raw packet payloads. When the open fails, every later call does nothing.
 */
#include "core/REC/FileWriter2.h"

#include "core/CoreLog.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

FileWriter2::FileWriter2(const std::u16string& path, const AudioFormat& format, const std::string& comment) {
  // fopen takes a narrow name, so the UTF-16 path is converted to UTF-8 first.
  const std::string name = vcl::WideToUtf8(path);
  file_ = std::fopen(name.c_str(), "wb");
  if (file_) {
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    CORE_LOG("FileWriter2::FileWriter2() - File opened: %s", name.c_str());
  } else {
    CORE_LOG("FileWriter2::FileWriter2() - Cannot open file(2): %s", name.c_str());
  }
  header_.version = 1;
  header_.originalRate = format.samplesPerSec;
  // Both rate fields get the capture rate, because the recording is encoded at the rate it was
  // captured.
  header_.speexRate = format.samplesPerSec;
  header_.bitsPerSample = format.bitsPerSample;
  header_.channels = format.channels;
  // The length field holds 16 bits.
  header_.comment = comment.substr(0, 0xFFFF);
  if (file_) {
    const std::vector<uint8_t> bytes = EncodeZovHeader(header_);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      writeFailed_ = true;
      CORE_LOG("FileWriter2::FileWriter2() - Cannot write the header..");
    }
  }
}

FileWriter2::~FileWriter2() { Close(); }

void FileWriter2::Write(const VoicePacket& packet) {
  if (!file_) return;
  const size_t n = static_cast<size_t>(packet.PayloadLength());
  // Only the first failed write is logged; later packets are still attempted.
  if (std::fwrite(packet.payload, 1, n, file_) != n && !writeFailed_) {
    writeFailed_ = true;
    CORE_LOG("FileWriter2::Write() - write failed..");
  }
}

void FileWriter2::Close() {
  if (!file_) return;
  // Flushing first lets a failed flush of the 19000-byte buffer be logged on its own.
  if (std::fflush(file_) != 0) CORE_LOG("FileWriter2::Close() - flush failed..");
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace qzcore
