// The voice path's containers: the packet ring with and without overwrite, the jitter buffer's
// silence bookkeeping, the byte ring's limits, peek cursor, wrap-around and network-order reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/AUD2/SampleBuffer.h"
#include "core/AUD2/qzByteRing.h"
#include "core/AUD2/qzCircBuffer.h"

namespace qzcore {
namespace {

// Tags the first and last bytes of the 90-byte payload, index 0 with tag and index 89 with tag +
// 1, so a packet read back can be identified.
VoicePacket RingPacket(int tag, int voice = 1) {
  VoicePacket p;
  p.length = 70;
  p.payload[0] = static_cast<uint8_t>(tag);
  p.payload[89] = static_cast<uint8_t>(tag + 1);
  p.voice = voice;
  return p;
}

TEST(VoicePacketTest, IsTheFixedRecordAndClearsToLengthAndVoiceZero) {
  VoicePacket p = RingPacket(7);
  p.Clear();
  EXPECT_EQ(p.length, 0);
  EXPECT_EQ(p.voice, 0);
  EXPECT_EQ(p.payload[0], 0);
  // PayloadLength clamps the signed length: negative gives 0, and anything above the payload's 90
  // bytes gives 90.
  p.length = -5;
  EXPECT_EQ(p.PayloadLength(), 0);
  p.length = 127;
  EXPECT_EQ(p.PayloadLength(), 90);
}

TEST(CircBufferTest, AFullRingWithoutOverwriteRefusesAndKeepsItsContents) {
  qzCircBuffer ring(3, false);
  for (int i = 1; i <= 3; ++i) ring.Push(RingPacket(i));
  try {
    // The fourth push into a full ring of 3 without overwrite throws with the fill and code
    // 0x20000001, and the three stored packets stay in FIFO order.
    ring.Push(RingPacket(4));
    FAIL() << "no exception";
  } catch (const qzExpBufferFull& e) {
    EXPECT_EQ(e.Fill(), 3);
    EXPECT_EQ(e.Code(), 0x20000001);
    EXPECT_EQ(e.Message(), "Buffer full.");
  }
  ASSERT_EQ(ring.Count(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(ring.Pop().payload[0], i);
}

TEST(CircBufferTest, AFullRingWithOverwriteLosesTheOldest) {
  qzCircBuffer ring(3, true);
  // The fourth push evicts packet 1; after popping 2 the ring holds 3 and 4, and At counts from
  // the new front, so At(1) is 4.
  for (int i = 1; i <= 4; ++i) ring.Push(RingPacket(i));
  EXPECT_EQ(ring.Count(), 3);
  EXPECT_EQ(ring.Front().payload[0], 2);
  EXPECT_EQ(ring.Pop().payload[0], 2);
  EXPECT_EQ(ring.At(1).payload[0], 4);
}

TEST(CircBufferTest, ReadsPastTheEndCarryCountAndIndex) {
  qzCircBuffer ring(3, false);
  ring.Push(RingPacket(1));
  ring.Push(RingPacket(2));
  try {
    // With 2 stored, index 2 is out of range; the exception carries the fill 2 and the index asked
    // for.
    ring.At(2);
    FAIL() << "no exception";
  } catch (const qzExpBufferOutOfRange& e) {
    EXPECT_EQ(e.Fill(), 2);
    EXPECT_EQ(e.Index(), 2);
    EXPECT_EQ(e.Code(), 0x20000002);
  }
  ring.Pop();
  ring.Pop();
  try {
    ring.Pop();
    FAIL() << "no exception";
  } catch (const qzExpBufferOutOfRange& e) {
    EXPECT_EQ(e.Fill(), 0);
    EXPECT_EQ(e.Index(), 0);
  }
}

std::vector<VoicePacket> Packets(const std::string& kinds) {  // 'v' voice, 's' silence
  std::vector<VoicePacket> out;
  // Each packet's tag is its position in kinds, so a packet read back shows where it came from.
  for (size_t i = 0; i < kinds.size(); ++i) out.push_back(RingPacket(static_cast<int>(i), kinds[i] == 'v' ? 1 : 0));
  return out;
}

TEST(JitterBufferTest, FindsSilenceAtTheFront) {
  struct Case {
    const char* kinds;
    int firstSilence;
    int leadingSilence;
  } cases[] = {{"vvs", 2, 0}, {"vv", -1, 0}, {"ssvs", 0, 2}, {"sss", 0, 3}, {"", -1, 0}};
  for (const auto& c : cases) {
    qzJitterBuffer jb(10);
    for (const auto& p : Packets(c.kinds)) jb.Push(p);
    EXPECT_EQ(jb.FirstSilenceIndex(), c.firstSilence) << c.kinds;
    EXPECT_EQ(jb.CountLeadingSilence(), c.leadingSilence) << c.kinds;
  }
}

TEST(JitterBufferTest, TheMarkerFollowsDropsAndPlainPushesLeaveIt) {
  qzJitterBuffer jb(10);
  for (const auto& p : Packets("vvvsvs")) jb.Push(p);
  EXPECT_EQ(jb.Marker(), -1);
  // From "vvvsvs", one drop leaves "vvsvs" with the first silence at 2, a second leaves "vsvs" at
  // 1, and PopInto of packet 2 leaves "svs" at 0.
  jb.DropFront();  // marker was not located: the first silence of the rest
  EXPECT_EQ(jb.Marker(), 2);
  jb.DropFront();
  EXPECT_EQ(jb.Marker(), 1);
  VoicePacket out;
  jb.PopInto(out);
  EXPECT_EQ(out.payload[0], 2);
  EXPECT_EQ(jb.Marker(), 0);
  jb.DropFront();  // the silence itself: located anew in "vs"
  EXPECT_EQ(jb.Marker(), 1);
  jb.DropFront();
  jb.DropFront();
  EXPECT_EQ(jb.Marker(), -1);
  // On an empty buffer both dropping and asking about the front throw.
  EXPECT_THROW(jb.DropFront(), qzExpBufferOutOfRange);
  EXPECT_THROW(jb.FrontIsVoice(), qzExpBufferOutOfRange);
}

TEST(JitterBufferTest, PushMarkedAndDropLeadingSilence) {
  qzJitterBuffer jb(4);
  for (const auto& p : Packets("vvsv")) jb.PushMarked(p);
  EXPECT_EQ(jb.Marker(), 2);
  // PushMarked keeps the marker as it pushes ("vvsv" gives 2); the buffer overwrites when full, so
  // the fifth push evicts packet 0 and packet 1 is the front.
  jb.PushMarked(RingPacket(9, 0));  // full with overwrite: the oldest goes, nothing thrown
  EXPECT_EQ(jb.Count(), 4);
  EXPECT_EQ(jb.At(0).payload[0], 1);

  qzJitterBuffer s(10);
  for (const auto& p : Packets("sssvs")) s.Push(p);
  // On "sssvs" dropping 2 leaves "svs"; asking for 5 more removes only the one remaining leading
  // silence and stops at packet 3, the voice packet.
  s.DropLeadingSilence(2);
  EXPECT_EQ(s.Count(), 3);
  s.DropLeadingSilence(5);  // stops at the voice packet
  EXPECT_EQ(s.Count(), 2);
  EXPECT_TRUE(s.FrontIsVoice());
  EXPECT_EQ(s.Pop().payload[0], 3);
}

std::string Bytes(qzByteRing& r, int n) {
  std::string out(static_cast<size_t>(n), '\0');
  r.Read(out.data(), n);
  return out;
}

TEST(ByteRingTest, RefusesWhatDoesNotFitAndReadsOfMoreThanItHolds) {
  qzByteRing r(10);
  r.Write("abcdefgh", 8);
  try {
    // Three more bytes would exceed the capacity of 10, so nothing is written and the exception
    // reports the 8 stored; the 9-byte read then fails with fill 8 and index 9, leaving all 8
    // bytes in place.
    r.Write("xyz", 3);
    FAIL() << "no exception";
  } catch (const qzExpBufferFull& e) {
    EXPECT_EQ(e.Fill(), 8);
  }
  try {
    char buf[9];
    r.Read(buf, 9);
    FAIL() << "no exception";
  } catch (const qzExpBufferOutOfRange& e) {
    EXPECT_EQ(e.Fill(), 8);
    EXPECT_EQ(e.Index(), 9);
  }
  EXPECT_EQ(r.Size(), 8);
  EXPECT_EQ(Bytes(r, 8), "abcdefgh");
}

TEST(ByteRingTest, PeekThenSkipThenAPeekPastTheDataThrowsAndKeepsTheCursor) {
  qzByteRing r(10);
  r.Write("abcdefgh", 8);
  char buf[8] = {};
  // Peek reads without consuming and moves a cursor: after 4 bytes and SkipPeek(1) it sits at 5,
  // so asking for 5 more would pass the 8 stored.
  r.Peek(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  r.SkipPeek(1);
  try {
    r.Peek(buf, 5);
    FAIL() << "no exception";
  } catch (const qzExpBufferOutOfRange& e) {
    EXPECT_EQ(e.Fill(), 8);
    EXPECT_EQ(e.Index(), 5);
  }
  // The failed peek left the cursor at 5, so the next peek of 3 returns "fgh".
  EXPECT_EQ(r.PeekedCount(), 5);
  r.Peek(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(r.Size(), 8);
  r.Consume(r.PeekedCount());
  EXPECT_EQ(r.Size(), 0);
  r.Consume(5);  // cut to what is stored
  EXPECT_EQ(r.Size(), 0);
}

TEST(ByteRingTest, WritesUpToTheEndAndReadsAcrossTheWrapInOrder) {
  qzByteRing r(10);
  // After 7 written and 4 read, the 3 bytes left sit at positions 4 to 6; "789" fills 7 to 9 and
  // "ABCD" wraps to 0 to 3, leaving the ring full at 10.
  r.Write("0123456", 7);
  EXPECT_EQ(Bytes(r, 4), "0123");
  r.Write("789", 3);  // ends exactly at the end of the storage
  r.Write("ABCD", 4); // wraps
  EXPECT_EQ(r.Size(), 10);
  EXPECT_EQ(Bytes(r, 10), "456789ABCD");
  r.Write("xy", 2);
  // The reads moved past bytes the cursor had never seen; ResetPeek puts it back at the front so
  // the peek returns the new "xy".
  r.ResetPeek();
  char buf[2];
  r.Peek(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "xy");
}

TEST(ByteRingTest, MultiByteReadsAreInNetworkOrder) {
  qzByteRing r(8);
  const uint8_t bytes[] = {0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0x7F};
  r.Write(bytes, sizeof bytes);
  // Peeks advance the cursor, so PeekU32 reads the four bytes after the PeekU16; reads start from
  // the front instead, so ReadU16 again gives 0x1234, which is 4660.
  EXPECT_EQ(r.PeekU16(), 0x1234);
  EXPECT_EQ(r.PeekU32(), 0xA1B2C3D4u);
  EXPECT_EQ(r.ReadU16(), 4660);
  EXPECT_EQ(r.ReadU32(), 0xA1B2C3D4u);
  EXPECT_EQ(r.ReadU8(), 0x7F);
  // All 7 bytes have been read, so a further byte read throws.
  EXPECT_THROW(r.ReadU8(), qzExpBufferOutOfRange);
}

TEST(ByteRingTest, DumpListsTheFields) {
  qzByteRing r(4);
  r.Write("ab", 2);
  testing::internal::CaptureStdout();
  r.Dump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("m_size     = 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("m_maxsize  = 4\n"), std::string::npos);
  EXPECT_NE(out.find("------------------\n\n"), std::string::npos);
}

TEST(ExceptionTest, WinSockTextAndTheFixedOnes) {
  // The code is the socket error passed in, and the message appends that error's text to the call
  // name.
  qzExpWinSock e("gethostbyname()", 11001);
  EXPECT_EQ(e.Code(), 11001);
  EXPECT_EQ(e.Message(), "gethostbyname() - No such host is known.");
  EXPECT_EQ(qzExpVoipAuthFail(kExpVoipAuthTimeout).Code(), 0x20000004);
  EXPECT_EQ(qzExpFatalSend().Code(), 0x20000007);
  EXPECT_EQ(qzExpFatalSend().Message(), "WSASend() - Too many consecutive fails..");
}

TEST(SampleBufferTest, IsZeroFilledAndSized) {
  // 640 bytes hold 320 16-bit samples, all zero on construction.
  SampleBuffer b(640);
  ASSERT_NE(b.Data(), nullptr);
  EXPECT_EQ(b.SampleCount(), 320u);
  for (size_t i = 0; i < b.Length(); ++i) ASSERT_EQ(b.Data()[i], 0);
}

}  // namespace
}  // namespace qzcore
