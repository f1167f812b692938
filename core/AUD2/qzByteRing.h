#pragma once
// qzByteRing: a byte FIFO over fixed storage, with a peek cursor that reads ahead without
// consuming, and network-order (most significant byte first) reads of 2 and 4 bytes.
// Used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/AUD2/qzException.h"

namespace qzcore {

class qzByteRing {
 public:
  explicit qzByteRing(int maxsize);
  qzByteRing(const qzByteRing&) = delete;
  qzByteRing& operator=(const qzByteRing&) = delete;

  void Clear();
  int Size() const { return m_size; }
  int MaxSize() const { return m_maxsize; }
  // Throws qzExpBufferFull (size) and stores nothing when len bytes do not fit.
  void Write(const void* src, int len);
  // Throws qzExpBufferOutOfRange (size, len) when fewer than len bytes are stored.
  void Read(void* dst, int len);

  void ResetPeek() { m_peekptr = m_readptr; }
  // Throws qzExpBufferOutOfRange (size, len) when fewer than len stored bytes lie past the cursor.
  void Peek(void* dst, int len);
  void SkipPeek(int n);
  int PeekedCount() const;
  // Drops up to n bytes from the front.
  void Consume(int n);

  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  uint8_t PeekU8();
  uint16_t PeekU16();
  uint32_t PeekU32();

  // The debug listing, on standard output.
  void Dump() const;

 private:
  uint8_t* Advance(uint8_t* p, int n) const;
  void CopyOut(const uint8_t* from, void* dst, int len) const;

  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* m_buffer;
  int m_size = 0;
  int m_maxsize;
  uint8_t* m_readptr;
  uint8_t* m_writeptr;
  uint8_t* m_lastchar;
  uint8_t* m_peekptr;
};

}  // namespace qzcore
