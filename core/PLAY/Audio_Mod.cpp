/*
 * Base of the player's file readers. OpenForReading opens a path for binary reading, accepts only
 * a regular file and records its size. Its failures and RaiseUnusable report to the host through
 * CB_PLAYINFO error events. A derived openFile fills in the header size, packet size and channel
 * count that seek uses to turn milliseconds into a file offset. The close and seek paths take the
 * reader's lock, so they cannot interleave with a derived nextBlock.
 */
#include "core/PLAY/Audio_Mod.h"

#include <sys/stat.h>

#include <cstring>

#include "core/Callbacks.h"
#include "core/CoreLog.h"
#include "core/RecordingFormat.h"
#include "platform/vcl/Strings.h"

namespace qzcore {

// Copies exactly sizeof magic_ (five) bytes, so magic must point at five or more readable bytes.
Audio_Mod::Audio_Mod(const char* name, const char* typeTag, const char* magic) : name_(name), typeTag_(typeTag) {
  std::memcpy(magic_, magic, sizeof magic_);
}

Audio_Mod::~Audio_Mod() {
  std::lock_guard<std::mutex> g(lock_);
  CloseLocked();
}

bool Audio_Mod::OpenForReading(const std::u16string& path, const char* failLog) {
  path_ = path;
  file_ = std::fopen(vcl::WideToUtf8(path).c_str(), "rb");
  struct stat st;
  // fopen also succeeds on a directory, so anything that is not a regular file is closed here and
  // handled as an open failure.
  if (file_ && (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!file_) {
    CORE_LOG("%s", failLog);
    RaiseCallback(CB_PLAYINFO, "dwds", CB_PLAY_ERROR, path_.c_str(), "errnum", CB_PLAY_ERR_SYSTEM, "text", "System Error.");
    return false;
  }
  // st is filled here, because file_ stays non-null only when fstat succeeded above.
  fileSize_ = st.st_size;
  return true;
}

void Audio_Mod::RaiseUnusable(const char* why) {
  CORE_LOG("%s::openFile() - %s", name_, why);
  RaiseCallback(CB_PLAYINFO, "dwds", CB_PLAY_ERROR, path_.c_str(), "errnum", CB_PLAY_ERR_FORMAT, "text",
                "Unrecognized file format.");
}

void Audio_Mod::CloseLocked() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  opened_ = false;
}

void Audio_Mod::closeFile() {
  std::lock_guard<std::mutex> g(lock_);
  CloseLocked();
}

int Audio_Mod::seek(int ms) {
  std::lock_guard<std::mutex> g(lock_);
  // Answers 1 only when nothing is open; a position that is ignored still answers 0.
  if (!opened_ || !file_) return 1;
  // A negative place would land inside the header.
  if (ms < 0) return 0;
  const int64_t offset = RecordingSeekOffset(headerSize_, packetSize_, channels_, ms);
  if (offset > fileSize_) return 0;
  if (fseeko(file_, offset, SEEK_SET) != 0) return 0;
  // bytePos_ counts data bytes past the header, in the same units nextBlock adds as it reads.
  bytePos_ = offset - headerSize_;
  // The position is kept on a 20 ms step, for example 1234 becomes 1220.
  posMs_ = ms / 20 * 20;
  return 0;
}

}  // namespace qzcore
