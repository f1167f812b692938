/*
 * Keeps a circular byte queue in one fixed block: Write appends at the write pointer and Read
 * takes from the read pointer, both wrapping through Advance and splitting copies at the block's
 * end. A separate peek cursor reads ahead for parsing: Peek is checked against the stored bytes
 * lying past it, ResetPeek returns it to the read pointer, and Consume then drops what was parsed.
 * The U16 and U32 readers assemble their bytes most significant first.
 */
#include "core/AUD2/qzByteRing.h"

#include <cstdio>
#include <cstring>

namespace qzcore {

// A size of zero or less becomes 1; m_lastchar points one past the block, and the split copies
// measure against it.
qzByteRing::qzByteRing(int maxsize)
    : storage_(new uint8_t[maxsize > 0 ? maxsize : 1]()),
      m_buffer(storage_.get()),
      m_maxsize(maxsize > 0 ? maxsize : 1),
      m_readptr(m_buffer),
      m_writeptr(m_buffer),
      m_lastchar(m_buffer + m_maxsize),
      m_peekptr(m_buffer) {}

void qzByteRing::Clear() {
  m_size = 0;
  m_readptr = m_writeptr = m_peekptr = m_buffer;
}

uint8_t* qzByteRing::Advance(uint8_t* p, int n) const {
  // Offsets wrap modulo the size: with 8 bytes, offset 6 advanced by 4 lands on 2.
  long off = (p - m_buffer + n) % m_maxsize;
  return m_buffer + off;
}

void qzByteRing::CopyOut(const uint8_t* from, void* dst, int len) const {
  auto* out = static_cast<uint8_t*>(dst);
  // first is the room up to the block's end; a longer copy continues from the block's start.
  int first = static_cast<int>(m_lastchar - from);
  if (first >= len) {
    std::memcpy(out, from, static_cast<size_t>(len));
  } else {
    std::memcpy(out, from, static_cast<size_t>(first));
    std::memcpy(out + first, m_buffer, static_cast<size_t>(len - first));
  }
}

void qzByteRing::Write(const void* src, int len) {
  // The check comes before any copy, so a failing write leaves the ring unchanged. Example: size
  // 8, write pointer at 6, len 4 copies 2 bytes to the end and 2 to the start.
  if (len < 0 || m_size + len > m_maxsize) throw qzExpBufferFull(m_size);
  const auto* in = static_cast<const uint8_t*>(src);
  int first = static_cast<int>(m_lastchar - m_writeptr);
  if (first >= len) {
    std::memcpy(m_writeptr, in, static_cast<size_t>(len));
  } else {
    std::memcpy(m_writeptr, in, static_cast<size_t>(first));
    std::memcpy(m_buffer, in + first, static_cast<size_t>(len - first));
  }
  m_writeptr = Advance(m_writeptr, len);
  m_size += len;
}

void qzByteRing::Read(void* dst, int len) {
  if (len < 0 || len > m_size) throw qzExpBufferOutOfRange(m_size, len);
  CopyOut(m_readptr, dst, len);
  m_readptr = Advance(m_readptr, len);
  m_size -= len;
}

int qzByteRing::PeekedCount() const {
  // The double modulo keeps the distance positive once the peek cursor has wrapped: size 8, read
  // at 6, peek at 1 gives -5, then 3.
  return static_cast<int>(((m_peekptr - m_readptr) % m_maxsize + m_maxsize) % m_maxsize);
}

void qzByteRing::Peek(void* dst, int len) {
  int ahead = m_size - PeekedCount();
  if (len < 0 || ahead < len) throw qzExpBufferOutOfRange(m_size, len);
  CopyOut(m_peekptr, dst, len);
  m_peekptr = Advance(m_peekptr, len);
}

void qzByteRing::SkipPeek(int n) {
  if (n > 0) m_peekptr = Advance(m_peekptr, n);
}

void qzByteRing::Consume(int n) {
  if (n <= 0) return;
  // Clamped to the stored bytes; the peek cursor is left where it is.
  if (n > m_size) n = m_size;
  m_readptr = Advance(m_readptr, n);
  m_size -= n;
}

namespace {
// Bytes 0x01 0x02 give 0x0102, which is 258.
uint16_t Be16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
uint32_t Be32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}
}  // namespace

uint8_t qzByteRing::ReadU8() {
  uint8_t b;
  Read(&b, 1);
  return b;
}

uint16_t qzByteRing::ReadU16() {
  uint8_t b[2];
  Read(b, 2);
  return Be16(b);
}

uint32_t qzByteRing::ReadU32() {
  uint8_t b[4];
  Read(b, 4);
  return Be32(b);
}

uint8_t qzByteRing::PeekU8() {
  uint8_t b;
  Peek(&b, 1);
  return b;
}

uint16_t qzByteRing::PeekU16() {
  uint8_t b[2];
  Peek(b, 2);
  return Be16(b);
}

uint32_t qzByteRing::PeekU32() {
  uint8_t b[4];
  Peek(b, 4);
  return Be32(b);
}

void qzByteRing::Dump() const {
  // The storage is not a C string: print it bounded by its size.
  std::printf("Buffer: '%.*s'\n", m_maxsize, reinterpret_cast<const char*>(m_buffer));
  std::printf("m_buffer: '%p'\n", static_cast<const void*>(m_buffer));
  std::printf("m_maxsize  = %d\n", m_maxsize);
  std::printf("m_size     = %d\n", m_size);
  std::printf("m_peekptr  = %p\n", static_cast<const void*>(m_peekptr));
  std::printf("m_lastchar = %p\n", static_cast<const void*>(m_lastchar));
  std::printf("m_readptr  = %p\n", static_cast<const void*>(m_readptr));
  std::printf("m_writeptr = %p\n", static_cast<const void*>(m_writeptr));
  std::printf("------------------\n\n");
}

}  // namespace qzcore
