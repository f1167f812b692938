// The transfer's parts on their own: qzZLib round trips with the transfer's block size, level and
// flushes, its error results, and the speed ring behind the progress event.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/CoreLogFixture.h"
#include "core/comm/FileTransfer2.h"
#include "core/comm/qzZLib.h"

namespace commtest {
namespace {

using qzcore::FileTransfer2;
using qzcore::qzZLib;

class ZLibTest : public coretest::CoreLogTest {
 protected:
  std::u16string Path(const std::string& name) const { return vcl::Utf8ToWide((tmp_ / name).string()); }

  // Deflates the file block by block from offset on: the stream, and the output of each block.
  std::vector<std::string> Deflate(const std::string& name, int32_t size, int32_t offset = 0) {
    qzZLib z;
    EXPECT_EQ(z.comp_Start(Path(name), size, FileTransfer2::kBlockSize, FileTransfer2::kLevel), 0);
    if (offset) {
      EXPECT_EQ(z.Seek(offset), 0);
    }
    std::vector<std::string> blocks;
    int64_t read = 0;
    int r;
    do {
      const uint8_t* data = nullptr;
      int length = 0, n = 0;
      r = z.comp_NextBlock(&data, &length, &n);
      EXPECT_GE(r, 0);
      if (r < 0) break;
      blocks.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
      read += n;
      EXPECT_LE(n, FileTransfer2::kBlockSize);
    } while (r != Z_STREAM_END);
    EXPECT_EQ(read, size - offset);
    uint64_t in = 0, out = 0;
    EXPECT_EQ(z.Counters(&in, &out), 0);
    EXPECT_EQ(in, static_cast<uint64_t>(size - offset));
    z.comp_Stop();
    EXPECT_EQ(z.Counters(&in, &out), qzZLib::kNotStarted);
    return blocks;
  }
  // Inflates the stream into the file, fed in receive-sized pieces; the bytes written.
  int64_t Inflate(const std::string& stream, const std::string& name, bool append) {
    qzZLib z;
    EXPECT_EQ(z.decomp_Start(Path(name), FileTransfer2::kBlockSize, append), 0);
    int64_t total = 0;
    for (size_t off = 0; off < stream.size(); off += FileTransfer2::kReceiveSize) {
      const std::string piece = stream.substr(off, FileTransfer2::kReceiveSize);
      int written = 0;
      const int r = z.decomp_NextBlock(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int>(piece.size()),
                                       &written);
      EXPECT_GE(r, 0);
      total += written;
    }
    z.decomp_Stop();
    return total;
  }
};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string Text(size_t n) {
  static const char* words[] = {"alma ", "korte ", "szilva ", "a kert vegeben ", "\n", "hazi feladat, "};
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + i / 3) % 6];
  s.resize(n);
  return s;
}

TEST_F(ZLibTest, FilesRoundTripBlockByBlockWithASyncFlushAfterEachBlockButTheLast) {
  const int B = FileTransfer2::kBlockSize;
  struct Case {
    const char* name;
    std::string bytes;
    int32_t offset;  // where the sender starts, as on a resume
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"one byte", "x", 0},
      {"exactly one block", Text(B), 0},
      {"one block and one byte", RandomBytes(B + 1, 1), 0},
      {"random", RandomBytes(3 * B + 777, 2), 0},
      {"text", Text(5 * B + 5), 0},
      {"text from an offset", Text(2 * B + 100), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFileBytes(tmp_ / "in", c.bytes);
    const int32_t size = static_cast<int32_t>(c.bytes.size());
    const auto blocks = Deflate("in", size, c.offset);
    const size_t expectBlocks = std::max<size_t>(1, (c.bytes.size() - c.offset + B - 1) / B);
    EXPECT_EQ(blocks.size(), expectBlocks);
    std::string stream;
    for (size_t i = 0; i < blocks.size(); ++i) {
      stream += blocks[i];
      // A sync flush ends on the empty stored block; Z_FINISH does not.
      const bool synced = blocks[i].size() >= 4 && blocks[i].compare(blocks[i].size() - 4, 4, std::string("\0\0\xff\xff", 4)) == 0;
      EXPECT_EQ(synced, i + 1 < blocks.size()) << "block " << i;
    }
    // A resumed receiver appends to what it already has.
    testsupport::WriteFileBytes(tmp_ / "out", c.bytes.substr(0, c.offset));
    EXPECT_EQ(Inflate(stream, "out", c.offset > 0), size - c.offset);
    EXPECT_EQ(testsupport::ReadFileBytes(tmp_ / "out"), c.bytes);
  }
}

TEST_F(ZLibTest, MissingFilesFailedWritesBadDataAndUseBeforeStartGiveTheirResults) {
  qzZLib z;
  const uint8_t* data = nullptr;
  int length = 0, n = 0;
  uint64_t in, out;
  EXPECT_EQ(z.comp_NextBlock(&data, &length, &n), qzZLib::kNotStarted);
  EXPECT_EQ(z.decomp_NextBlock(reinterpret_cast<const uint8_t*>("x"), 1, &n), qzZLib::kNotStarted);
  EXPECT_EQ(z.Counters(&in, &out), qzZLib::kNotStarted);
  EXPECT_EQ(z.comp_Start(Path("missing"), 10, FileTransfer2::kBlockSize, 6), qzZLib::kFileError);
  EXPECT_EQ(z.decomp_Start(Path("no/such/folder/f"), FileTransfer2::kBlockSize, false), qzZLib::kFileError);

  // A write that fails (a full disk) is reported, not counted.
  testsupport::WriteFileBytes(tmp_ / "in", Text(100000));
  std::string stream;
  for (const auto& b : Deflate("in", 100000)) stream += b;
  ASSERT_EQ(z.decomp_Start(u"/dev/full", FileTransfer2::kBlockSize, false), 0);
  EXPECT_EQ(z.decomp_NextBlock(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()), &n),
            qzZLib::kReadError);
  EXPECT_EQ(n, 0);
  z.decomp_Stop();

  // Empty input, then bytes that are no zlib stream: the second stops the decompressor.
  ASSERT_EQ(z.decomp_Start(Path("out"), FileTransfer2::kBlockSize, false), 0);
  EXPECT_EQ(z.decomp_NextBlock(reinterpret_cast<const uint8_t*>(""), 0, &n), qzZLib::kReadError);
  const std::string junk(64, 'j');
  EXPECT_EQ(z.decomp_NextBlock(reinterpret_cast<const uint8_t*>(junk.data()), 64, &n), Z_DATA_ERROR);
  EXPECT_EQ(z.decomp_NextBlock(reinterpret_cast<const uint8_t*>(junk.data()), 64, &n), qzZLib::kNotStarted);

  const std::string log = LogText();
  for (const char* line : {"qzZLib::decomp_NextBlock() - not inited.", "qzZLib::decomp_NextBlock() - fwrite error.",
                           "qzZLib::decomp_NextBlock() - len == 0.", "qzZLib::decomp_NextBlock() - data/mem error."})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(SpeedRingTest, CurrspeedStaysBelowTheRealSpeedUntilTheRingIsFull) {
  // A steady 10,000 bytes per 500 ms interval: 20,000 bytes per second.
  qzcore::SpeedRing ring;
  ring.Clear();
  for (int interval = 1; interval <= 14; ++interval) {
    ring.Add(4000);
    ring.Add(6000);
    const int32_t speed = ring.Next();
    if (interval < qzcore::SpeedRing::kEntries) {
      EXPECT_LT(speed, 20000) << interval;
      EXPECT_EQ(speed, interval * 10000 / 6) << interval;
    } else {
      EXPECT_EQ(speed, 20000) << interval;
    }
  }
  // An interval without bytes counts as such.
  EXPECT_EQ(ring.Next(), 11 * 10000 / 6);
}

}  // namespace
}  // namespace commtest
