/*
 * Writes a call recording file: the constructor builds the name and writes the encoded header,
 * Write queues each side's packets in its own ring, and Flush interleaves them into the file.
 */
#include "core/AUD2/qzCallRecorder.h"

#include <ctime>

#include "core/RecordingFormat.h"
#include "platform/vcl/Clock.h"

namespace qzcore {

std::string qzCallRecorder::SafeNamePart(const std::string& nick) {
  std::string out = nick;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // E.g. ".bob/x" becomes "_bob_x"; a dot is replaced only as the first character.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || (i == 0 && c == '.')) out[i] = '_';
  }
  return out;
}

qzCallRecorder::qzCallRecorder(const WideString& folder, int connType, const std::string& ownNick, uint32_t ownId,
                               const std::string& partnerNick, uint32_t partnerId) {
  const time_t t = static_cast<time_t>(vcl::GetClock().WallMs() / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  char date[kRecordingDateSize];
  std::strftime(date, sizeof date, "%Y.%m.%d. %H:%M", &tm);

  path_ = vcl::WideToUtf8(folder);
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += std::string(stamp) + "_" + vcl::AnsiToUtf8(SafeNamePart(partnerNick)) + ".zoa";

  ZoaHeader h;
  h.connType = connType;
  h.date = date;
  h.localId = ownId;
  h.localNick = ownNick;
  h.remoteId = partnerId;
  h.remoteNick = partnerNick;
  const auto bytes = EncodeZoaHeader(h);

  file_ = std::fopen(path_.c_str(), "wb");
  if (file_) {
    const int frame = PacketSizeForConnType(connType);
    // setvbuf has to come before the first write, so the buffer is set before the header goes out;
    // it holds 500 packets of the connection type's size.
    if (frame > 0) std::setvbuf(file_, nullptr, _IOFBF, static_cast<size_t>(frame) * kRingPackets);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
  }
}

qzCallRecorder::~qzCallRecorder() {
  Flush();
  if (file_) std::fclose(file_);
}

void qzCallRecorder::Write(int side, const VoicePacket& packet) {
  if (side != 0 && side != 1) return;
  try {
    rings_[side].Push(packet);
  } catch (const qzExpBufferFull& e) {
    std::printf("Exception(%u): '%s'\n", static_cast<unsigned>(e.Code()), e.Message().c_str());
    std::fflush(stdout);
    return;
  }
  // pending_ counts both rings together, so the 51st queued packet triggers a flush.
  if (++pending_ > kFlushAbove) Flush();
}

void qzCallRecorder::Flush() {
  while (pending_ > 0) {
    // Stops at the first empty ring on its turn, and turn_ carries over between flushes: with 3
    // packets on side 0 and 1 on side 1, it writes 0, 1, 0 and keeps one. Only payload bytes reach
    // the file; without a file, packets are popped and dropped.
    if (rings_[turn_].Count() == 0) break;
    const VoicePacket p = rings_[turn_].Pop();
    if (file_) std::fwrite(p.payload, 1, static_cast<size_t>(p.PayloadLength()), file_);
    --pending_;
    turn_ = 1 - turn_;
  }
}

}  // namespace qzcore
