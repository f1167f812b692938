#pragma once
// qzCallRecorder: writes both sides of a call into one ".zoa" file. The capture hook hands it
// side 0 (what the user sends), the playback hook side 1 (what was played); the two rings keep
// the sides in step and Flush writes their packets alternately, side 0 first.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/AUD2/qzCircBuffer.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

class qzCallRecorder {
 public:
  static constexpr int kRingPackets = 500;
  static constexpr int kFlushAbove = 50;

  // folder: the data folder; nicks in the system code page. The file is named after the local
  // time of the program clock and the partner's nick, reduced to a safe name part.
  qzCallRecorder(const WideString& folder, int connType, const std::string& ownNick, uint32_t ownId,
                 const std::string& partnerNick, uint32_t partnerId);
  ~qzCallRecorder();
  qzCallRecorder(const qzCallRecorder&) = delete;
  qzCallRecorder& operator=(const qzCallRecorder&) = delete;

  // side 0 or 1; a full ring drops the packet with a console line.
  void Write(int side, const VoicePacket& packet);
  void Flush();

  bool HasFile() const { return file_ != nullptr; }
  int Pending() const { return pending_; }
  // The file's path (UTF-8), also when it could not be created.
  const std::string& Path() const { return path_; }

  // "/", "\", control characters and a leading "." become "_".
  static std::string SafeNamePart(const std::string& nick);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  qzCircBuffer rings_[2]{qzCircBuffer(kRingPackets, false), qzCircBuffer(kRingPackets, false)};
  int pending_ = 0;
  int turn_ = 0;
};

}  // namespace qzcore
