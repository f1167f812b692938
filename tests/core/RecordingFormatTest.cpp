// The two recording formats: golden header bytes, the reading rules (no read past a field), the
// packet sizes, recognition by the first five bytes, and duration and seek offsets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/RecordingFormat.h"
#include "support/TempDir.h"

namespace {

using namespace qzcore;

// Little-endian encoders used to build the expected header bytes.
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> Le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// Overwrites bytes in place from offset at; the vector must already be long enough.
void Put(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& v) { std::copy(v.begin(), v.end(), b.begin() + at); }
void Put(std::vector<uint8_t>& b, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + at); }

class RecordingFormatTest : public testsupport::TempDirTest {
 protected:
  // Each call rewrites the same temporary file and rewinds it, so reading starts at byte 0; the
  // caller closes it.
  std::FILE* OpenWith(const std::vector<uint8_t>& bytes) {
    const auto p = tmp_ / "f.bin";
    std::FILE* f = std::fopen(p.c_str(), "w+b");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
  }
};

TEST_F(RecordingFormatTest, ZoaHeaderHasItsGoldenBytesAndReadsBack) {
  ZoaHeader h;
  h.connType = 1;
  h.date = "2009.03.05. 14:07";
  h.localId = 0x01020304;
  h.localNick = "me";
  h.remoteId = 42;
  h.remoteNick = "partner42";
  // The 432 zero bytes hold the magic at 0, a 16-bit field at 6, connType at 8, the date at 12 up
  // to 32, localId at 32, localNick from 36, remoteId at 232 and remoteNick from 236.
  std::vector<uint8_t> want(432, 0);
  Put(want, 0, std::string("ZORVA"));
  Put(want, 6, Le16(1));
  Put(want, 8, Le32(1));
  Put(want, 12, std::string("2009.03.05. 14:07"));
  Put(want, 32, Le32(0x01020304));
  Put(want, 36, std::string("me"));
  Put(want, 232, Le32(42));
  Put(want, 236, std::string("partner42"));
  const auto got = EncodeZoaHeader(h);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want);

  ZoaHeader back;
  ASSERT_TRUE(DecodeZoaHeader(got.data(), got.size(), &back));
  EXPECT_EQ(back.date, h.date);
  EXPECT_EQ(back.localId, h.localId);
  EXPECT_EQ(back.localNick, "me");
  EXPECT_EQ(back.remoteId, 42u);
  EXPECT_EQ(back.remoteNick, "partner42");
  // One byte short of the 432-byte header and decoding fails.
  EXPECT_FALSE(DecodeZoaHeader(got.data(), 431, &back));
}

TEST_F(RecordingFormatTest, ANickWithoutTerminatorEndsAtItsField) {
  // 192 bytes fill the field; in a damaged file the spare bytes behind it hold no NUL either.
  std::vector<uint8_t> b(432, 'x');
  Put(b, 0, std::string("ZORVA"));
  Put(b, 36, std::string(192, 'n'));
  Put(b, 236, std::string(192, 'r'));
  ZoaHeader h;
  ASSERT_TRUE(DecodeZoaHeader(b.data(), b.size(), &h));
  EXPECT_EQ(h.localNick, std::string(192, 'n'));
  EXPECT_EQ(h.remoteNick, std::string(192, 'r'));
  EXPECT_EQ(h.date.size(), 20u);

  ZoaHeader w;
  w.localNick = std::string(200, 'n');
  const auto enc = EncodeZoaHeader(w);
  // A 200-character nick is cut to the 192 bytes at 36 to 227.
  EXPECT_EQ(enc[36 + 191], 'n');
  EXPECT_EQ(enc[228], 0);  // the spare bytes stay zero, so the text ends there
}

TEST_F(RecordingFormatTest, ZovHeaderWithCommentPlacesTheFirstPacketAt26) {
  ZovHeader h;
  h.originalRate = 16000;
  h.speexRate = 16000;
  h.comment = "hello";
  // The ZOV header is the magic, a 16-bit field at 5, both rates at 7 and 11, bits at 15, channels
  // at 17, the comment length at 19 and the comment at 21; 21 + 5 puts the first packet at 26.
  std::vector<uint8_t> want(26, 0);
  Put(want, 0, std::string("ZORVV"));
  Put(want, 5, Le16(1));
  Put(want, 7, Le32(16000));
  Put(want, 11, Le32(16000));
  Put(want, 15, Le16(16));
  Put(want, 17, Le16(1));
  Put(want, 19, Le16(5));
  Put(want, 21, std::string("hello"));
  const auto got = EncodeZovHeader(h);
  EXPECT_EQ(got, want);

  std::vector<uint8_t> file = got;
  file.resize(file.size() + 70 * 3, 0x11);
  std::FILE* f = OpenWith(file);
  ZovHeader back;
  int size = 0;
  ASSERT_EQ(ReadZovHeader(f, &back, &size), 0);
  EXPECT_EQ(size, 26);
  EXPECT_EQ(back.comment, "hello");
  // After reading, the file stands at the first packet.
  EXPECT_EQ(std::ftell(f), 26);
  std::fclose(f);
  // 40 ms is two 20 ms packets: 26 + 2 × 70 × 1 channel = 166.
  EXPECT_EQ(RecordingSeekOffset(size, PacketSizeForRate(back.speexRate), back.channels, 40), 166);

  // Cut at 23 bytes, inside the comment, the read fails with 1.
  f = OpenWith(std::vector<uint8_t>(want.begin(), want.begin() + 23));
  EXPECT_EQ(ReadZovHeader(f, &back, &size), 1);
  std::fclose(f);
  // A ZOA magic is refused with 2.
  f = OpenWith({'Z', 'O', 'R', 'V', 'A', 0, 0, 0});
  EXPECT_EQ(ReadZovHeader(f, &back, &size), 2);
  std::fclose(f);
}

TEST_F(RecordingFormatTest, RecognitionLooksAtFiveBytesAndKeepsThePosition) {
  const struct {
    std::vector<uint8_t> bytes;
    RecordingKind kind;
  } cases[] = {
      {{'Z', 'O', 'R', 'V', 'A', 1}, RecordingKind::Zoa},
      {{'Z', 'O', 'R', 'V', 'V', 1}, RecordingKind::Zov},
      {{'Z', 'O', 'R', 'V', 'X', 1}, RecordingKind::None},
      {{'Z', 'O', 'R', 'V'}, RecordingKind::None},
      {{'z', 'O', 'R', 'V', 'A'}, RecordingKind::None},
  };
  // Only the first five bytes count and the match is case-sensitive: four bytes, or a lowercase
  // 'z', give None; the position is always put back to 0.
  for (const auto& c : cases) {
    std::FILE* f = OpenWith(c.bytes);
    EXPECT_EQ(RecognizeRecording(f), c.kind);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
}

TEST_F(RecordingFormatTest, SizesDurationsAndSilencePackets) {
  // Only these three rates have a packet size; any other rate, such as 44100, gives 0.
  EXPECT_EQ(PacketSizeForRate(32000), 90);
  EXPECT_EQ(PacketSizeForRate(16000), 70);
  EXPECT_EQ(PacketSizeForRate(8000), 38);
  EXPECT_EQ(PacketSizeForRate(44100), 0);
  for (int t = 0; t < 3; ++t) {
    // Connection types 0 to 2 each have a silence packet as long as their packet size; type 3 has
    // none.
    EXPECT_EQ(static_cast<int>(SilencePacket(t).size()), PacketSizeForConnType(t)) << t;
    EXPECT_EQ(SilencePacket(t)[1], 0x9d) << t;
  }
  EXPECT_EQ(SilencePacket(1).front(), 0x36);
  EXPECT_EQ(SilencePacket(1).back(), 0xb7);
  EXPECT_TRUE(SilencePacket(3).empty());
  // (7432 - 432) / (70 × 2) = 50 packets of 20 ms, which is 1000 ms; 69 more bytes make no whole
  // packet, a file shorter than its header gives 0, and zero channels give 0.
  EXPECT_EQ(RecordingDurationMs(432 + 2 * 70 * 50, kZoaHeaderSize, 70, 2), 1000);
  EXPECT_EQ(RecordingDurationMs(432 + 2 * 70 * 50 + 69, kZoaHeaderSize, 70, 2), 1000);
  EXPECT_EQ(RecordingDurationMs(100, kZoaHeaderSize, 70, 2), 0);
  EXPECT_EQ(RecordingDurationMs(1000, 26, 70, 0), 0);
}

}  // namespace
