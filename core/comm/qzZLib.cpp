/*
 * Streams one file through zlib in either direction: it either reads a file in blocks and deflates
 * them, or inflates incoming blocks into a file. Both directions share the one FILE*, work buffer
 * and z_stream, so each Start first stops whatever was running. Sending is comp_Start, optionally
 * Seek, then comp_NextBlock until it returns Z_STREAM_END. Receiving is decomp_Start, then one
 * decomp_NextBlock per block that arrives, and a Stop or the destructor ends the stream and closes
 * the file.
 */
#include "core/comm/qzZLib.h"

#include <algorithm>
#include <new>

#include "core/CoreLog.h"

namespace qzcore {

namespace {

// The wide path is opened by its UTF-8 form, and a null result means the file could not be opened.
FILE* OpenFile(const WideString& path, const char* mode) { return std::fopen(vcl::WideToUtf8(path).c_str(), mode); }

}  // namespace

qzZLib::~qzZLib() {
  comp_Stop();
  decomp_Stop();
}

int qzZLib::comp_Start(const WideString& path, int32_t fileSize, int blockSize, int level) {
  comp_Stop();
  decomp_Stop();
  file_ = OpenFile(path, "rb");
  if (!file_) return kFileError;
  // The input block, then room for what one block can deflate to.
  blockBytes_ = static_cast<size_t>(blockSize * 2.1) + 13;
  // With blockSize 4096 the buffer is 8614 bytes: the first 4096 hold the block as read and the
  // remaining 4518 receive its deflated output.
  block_.reset(new (std::nothrow) uint8_t[blockBytes_]);
  if (!block_) {
    std::fclose(file_);
    file_ = nullptr;
    return kNoMemory;
  }
  // The stream is zeroed before deflateInit, so zlib uses its default allocators and its totals
  // start from 0; if init fails, the file is closed again and zlib's own code is returned.
  z_ = z_stream{};
  const int r = deflateInit(&z_, level);
  if (r != Z_OK) {
    std::fclose(file_);
    file_ = nullptr;
    return r;
  }
  blockSize_ = blockSize;
  total_ = fileSize;
  position_ = 0;
  compressing_ = true;
  return 0;
}

// Moving position_ along with the file keeps the remaining count right: seeking to 3000 in a
// 10000-byte file leaves 7000 bytes to read.
int qzZLib::Seek(int32_t offset) {
  if (!file_) return kFileError;
  if (std::fseek(file_, offset, SEEK_SET) != 0) return kReadError;
  position_ = offset;
  return 0;
}

int qzZLib::comp_NextBlock(const uint8_t** data, int* length, int* bytesRead) {
  *length = 0;
  *bytesRead = 0;
  if (!compressing_) return kNotStarted;
  if (!file_) return kFileError;
  // A block is the smaller of blockSize_ and what remains of the announced size, and never
  // negative: 10000 bytes in blocks of 4096 are read as 4096, 4096, then 1808.
  const int want = static_cast<int>(std::min<int64_t>(blockSize_, std::max<int64_t>(0, total_ - position_)));
  const size_t got = want > 0 ? std::fread(block_.get(), 1, static_cast<size_t>(want), file_) : 0;
  if (got < static_cast<size_t>(want) && std::ferror(file_)) {
    CORE_LOG("qzZLib::comp_NextBlock() - read error.");
    comp_Stop();
    return kReadError;
  }
  if (want > 0 && got == 0) {
    // The file is shorter than the size it was offered with: nothing more will come.
    CORE_LOG("qzZLib::comp_NextBlock() - the file ended at %d of %d bytes.", position_, total_);
    comp_Stop();
    return kReadError;
  }
  position_ += static_cast<int32_t>(got);
  // The last block (announced size reached, or a short read at end of file) is deflated with
  // Z_FINISH to close the stream; the others use Z_SYNC_FLUSH, so each block's output can be
  // inflated as soon as it arrives.
  const bool last = position_ >= total_ || got < static_cast<size_t>(want);
  uint8_t* out = block_.get() + blockSize_;
  const size_t room = blockBytes_ - static_cast<size_t>(blockSize_);
  z_.next_in = block_.get();
  z_.avail_in = static_cast<uInt>(got);
  z_.next_out = out;
  z_.avail_out = static_cast<uInt>(room);
  const int r = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
  // Z_BUF_ERROR only means deflate could make no progress, as with an empty block, so it is
  // reported as Z_OK at the end rather than as a failure.
  if (r < 0 && r != Z_BUF_ERROR) return r;
  if (z_.avail_in != 0 || (last && r != Z_STREAM_END)) {
    // The area is sized for any one block; output that does not fit would be lost.
    CORE_LOG("qzZLib::comp_NextBlock() - output area too small.");
    return Z_BUF_ERROR;
  }
  *data = out;
  *length = static_cast<int>(room - z_.avail_out);
  *bytesRead = static_cast<int>(got);
  return r == Z_BUF_ERROR ? Z_OK : r;
}

void qzZLib::comp_Stop() {
  if (compressing_) deflateEnd(&z_);
  compressing_ = false;
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// With append, a resumed transfer adds to the part already on disk; otherwise the file is
// truncated.
int qzZLib::decomp_Start(const WideString& path, int blockSize, bool append) {
  comp_Stop();
  decomp_Stop();
  file_ = OpenFile(path, append ? "ab" : "wb");
  if (!file_) return kFileError;
  blockBytes_ = static_cast<size_t>(blockSize) * 2;
  block_.reset(new (std::nothrow) uint8_t[blockBytes_]);
  if (!block_) {
    std::fclose(file_);
    file_ = nullptr;
    return kNoMemory;
  }
  z_ = z_stream{};
  const int r = inflateInit(&z_);
  if (r != Z_OK) {
    std::fclose(file_);
    file_ = nullptr;
    return r;
  }
  blockSize_ = blockSize;
  decompressing_ = true;
  return 0;
}

int qzZLib::decomp_NextBlock(const uint8_t* data, int length, int* written) {
  *written = 0;
  if (!decompressing_) {
    CORE_LOG("qzZLib::decomp_NextBlock() - not inited.");
    return kNotStarted;
  }
  if (!file_) {
    CORE_LOG("qzZLib::decomp_NextBlock() - file error.");
    return kFileError;
  }
  if (length <= 0) {
    CORE_LOG("qzZLib::decomp_NextBlock() - len == 0.");
    return kReadError;
  }
  z_.next_in = const_cast<uint8_t*>(data);
  z_.avail_in = static_cast<uInt>(length);
  int r;
  // Inflation runs in rounds: a round that fills the whole output area may leave output pending,
  // so the loop repeats until a round leaves room or the stream ends.
  do {
    z_.next_out = block_.get();
    z_.avail_out = static_cast<uInt>(blockBytes_);
    r = inflate(&z_, Z_SYNC_FLUSH);
    if (r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) {
      CORE_LOG("qzZLib::decomp_NextBlock() - data/mem error.");
      decomp_Stop();
      return r == Z_NEED_DICT ? Z_DATA_ERROR : r;
    }
    const size_t produced = blockBytes_ - z_.avail_out;
    if (produced > 0) {
      if (std::fwrite(block_.get(), 1, produced, file_) != produced || std::fflush(file_) != 0) {
        CORE_LOG("qzZLib::decomp_NextBlock() - fwrite error.");
        return kReadError;
      }
      *written += static_cast<int>(produced);
    }
  } while (z_.avail_out == 0 && r != Z_STREAM_END);
  return r == Z_BUF_ERROR ? Z_OK : r;
}

void qzZLib::decomp_Stop() {
  if (decompressing_) inflateEnd(&z_);
  decompressing_ = false;
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

int qzZLib::Counters(uint64_t* bytesIn, uint64_t* bytesOut) const {
  if (!compressing_ && !decompressing_) return kNotStarted;
  *bytesIn = z_.total_in;
  *bytesOut = z_.total_out;
  return 0;
}

}  // namespace qzcore
