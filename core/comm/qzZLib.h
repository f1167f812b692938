#pragma once
// A file as one zlib stream, block by block: read and deflated on the sending side, inflated
// into a file on the receiving side. One direction at a time.
#include <cstdint>
#include <cstdio>
#include <memory>

#include <zlib.h>

#include "platform/vcl/Strings.h"

namespace qzcore {

class qzZLib {
 public:
  static constexpr int kReadError = -1;  // also: empty input, a failed write
  static constexpr int kFileError = -8;
  static constexpr int kNoMemory = -9;
  static constexpr int kNotStarted = -10;

  qzZLib() = default;
  ~qzZLib();
  qzZLib(const qzZLib&) = delete;
  qzZLib& operator=(const qzZLib&) = delete;

  // Opens the file for reading and starts a deflate stream at the level. 0 or a zlib error.
  int comp_Start(const WideString& path, int32_t fileSize, int blockSize, int level);
  // Moves the file position, and the position counted against the file size, to offset.
  int Seek(int32_t offset);
  // Reads the next block (never past the file size) and deflates it, with Z_FINISH when the
  // file ends, else Z_SYNC_FLUSH. *data stays valid until the next call. The deflate result, or
  // an error (after a read error the compressor is stopped).
  int comp_NextBlock(const uint8_t** data, int* length, int* bytesRead);
  void comp_Stop();

  // Opens the file for writing (appending when append) and starts an inflate stream.
  int decomp_Start(const WideString& path, int blockSize, bool append);
  // Inflates the bytes and writes what comes out, flushing after each write. 0 or an error.
  int decomp_NextBlock(const uint8_t* data, int length, int* written);
  void decomp_Stop();

  // The stream's total input and output so far; -10 when no direction is active.
  int Counters(uint64_t* bytesIn, uint64_t* bytesOut) const;

 private:
  z_stream z_{};
  FILE* file_ = nullptr;
  std::unique_ptr<uint8_t[]> block_;
  size_t blockBytes_ = 0;  // the region's size
  int blockSize_ = 0;
  int32_t total_ = 0;     // bytes of the file to read
  int32_t position_ = 0;  // where the next read starts
  bool compressing_ = false;
  bool decompressing_ = false;
};

}  // namespace qzcore
