// The CD layer over disc-image drives: the drive list and its letters, the 804-byte table of
// contents built from the CD-ROM requests, raw audio reads (PCM, silence, failing sectors, the
// request limits) and a drive without a disc; and the order of the kernel's drive nodes.
#include "platform/cdrom/CdRom.h"

#include <gtest/gtest.h>

#include "support/CdImage.h"
#include "support/TempDir.h"

using testsupport::CdImage;
using testsupport::ScopedCdDrives;

namespace {

class CdRomTest : public testsupport::TempDirTest {
 protected:
  std::filesystem::path Image(const std::string& name, const CdImage& image) {
    auto path = tmp_ / name;
    image.Write(path);
    return path;
  }
};

struct Msf {
  int m, s, f;
};
Msf TocAddress(const cdrom::TocBytes& toc, int entry) {
  const uint8_t* e = &toc[4 + 8 * entry];
  return {e[5], e[6], e[7]};
}

}  // namespace

TEST_F(CdRomTest, DrivesAreLetteredFromDInListOrderWithTheirLabels) {
  CdImage labelled;
  labelled.trackSectors = {750};
  labelled.label = "Népdalok";
  CdImage empty = labelled;
  empty.noDisc = true;
  ScopedCdDrives drives({Image("a.img", labelled), Image("b.img", empty), tmp_ / "missing.img"});

  auto list = cdrom::ListDrives();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].letter, 'D');
  EXPECT_EQ(list[0].volumeName, "Népdalok");
  EXPECT_EQ(list[1].letter, 'E');
  EXPECT_EQ(list[1].volumeName, "");  // the label of a disc that is not in the drive is not read
  EXPECT_EQ(list[2].letter, 'F');
  EXPECT_EQ(list[2].volumeName, "");
  EXPECT_EQ(cdrom::Drive::Open('G'), nullptr);

  cdrom::TocBytes toc;
  for (char letter : {'E', 'F'}) {
    auto drive = cdrom::Drive::Open(letter);
    ASSERT_NE(drive, nullptr);
    EXPECT_FALSE(drive->ReadToc(toc)) << letter;
    uint8_t buffer[cdrom::kRawSectorBytes];
    EXPECT_EQ(drive->ReadAudio(0, 1, buffer, sizeof buffer), -1) << letter;
  }
}

TEST_F(CdRomTest, TableOfContentsHoldsEveryTrackThenTheLeadOutInMsf) {
  CdImage image;
  image.trackSectors = {CdImage::Sectors(2, 58), CdImage::Sectors(3, 0), 10};
  image.dataTracks = {3};
  ScopedCdDrives drives({Image("disc.img", image)});
  auto drive = cdrom::Drive::Open('D');
  ASSERT_NE(drive, nullptr);
  cdrom::TocBytes toc;
  ASSERT_TRUE(drive->ReadToc(toc));

  EXPECT_EQ(toc[0] << 8 | toc[1], 2 + 8 * 4);
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 3);
  struct Row {
    int number, control, m, s, f;
  } rows[] = {{1, 0, 0, 2, 0}, {2, 0, 3, 0, 0}, {3, 4, 6, 0, 0}, {0xAA, 0, 6, 0, 10}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* e = &toc[4 + 8 * i];
    EXPECT_EQ(e[1], rows[i].control | 0x10);  // control in the low bits, address type 1 above
    EXPECT_EQ(e[2], rows[i].number);
    Msf a = TocAddress(toc, i);
    EXPECT_EQ(a.m, rows[i].m);
    EXPECT_EQ(a.s, rows[i].s);
    EXPECT_EQ(a.f, rows[i].f);
  }
  EXPECT_EQ(toc[4 + 8 * 4 + 2], 0);  // nothing after the lead-out
}

TEST_F(CdRomTest, TableHoldsAtMostOneHundredEntriesWhateverTheDiscClaims) {
  CdImage image;
  image.trackSectors.assign(120, 1);
  ScopedCdDrives drives({Image("many.img", image)});
  cdrom::TocBytes toc;
  ASSERT_TRUE(cdrom::Drive::Open('D')->ReadToc(toc));
  EXPECT_EQ(toc[0] << 8 | toc[1], 2 + 8 * 100);
  EXPECT_EQ(toc[3], 120);
  EXPECT_EQ(toc[4 + 8 * 99 + 2], 100);  // the last entry held is track 100, no lead-out
}

TEST_F(CdRomTest, RawReadsGiveTheSectorsPcmSilenceOrAFailure) {
  CdImage image;
  image.trackSectors = {60};
  image.pcmFirstSector = 10;
  for (int i = 0; i < 3 * CdImage::kSectorBytes; ++i) image.pcm.push_back(static_cast<char>(i % 251 + 1));
  image.failingSectors = {40};
  ScopedCdDrives drives({Image("pcm.img", image)});
  auto drive = cdrom::Drive::Open('D');
  ASSERT_NE(drive, nullptr);
  cdrom::ScopedReadLog log;

  std::vector<uint8_t> buffer(cdrom::kMaxReadSectors * cdrom::kRawSectorBytes, 0xEE);
  auto read = [&](int32_t lba, int sectors) { return drive->ReadAudio(lba, sectors, buffer.data(), buffer.size()); };
  ASSERT_EQ(read(9, 5), 5 * cdrom::kRawSectorBytes);
  std::string got(buffer.begin(), buffer.begin() + 5 * cdrom::kRawSectorBytes);
  std::string want = std::string(cdrom::kRawSectorBytes, '\0') + image.pcm + std::string(cdrom::kRawSectorBytes, '\0');
  EXPECT_TRUE(got == want);

  struct Case {
    int32_t lba;
    int sectors, result;
  } cases[] = {
      {0, 0, 0},                                    // nothing asked, nothing read
      {40, 1, -1},                                  // a failing sector
      {30, 20, -1},                                 // a request that covers it
      {41, 19, 19 * cdrom::kRawSectorBytes},        // up to the lead-out
      {50, 11, -1},                                 // past the lead-out
      {0, 21, -1},                                  // more than a request may hold
      {-1, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.lba, c.sectors), c.result) << c.lba << "+" << c.sectors;
  ASSERT_EQ(log.requests().size(), 1 + std::size(cases));
  EXPECT_EQ(log.requests()[0], (cdrom::ReadRequest{'D', 9, 5}));
  EXPECT_EQ(log.requests()[1], (cdrom::ReadRequest{'D', 0, 0}));
}

TEST(CdRomKernelDrives, NodesComeInDeviceOrder) {
  struct Case {
    const char* info;
    std::vector<std::string> nodes;
  } cases[] = {
      {"CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\ndrive speed:\t\t24\t24\n",
       {"/dev/sr0", "/dev/sr1"}},
      {"drive name:\tsr10\tsr2\tsr0\n", {"/dev/sr0", "/dev/sr2", "/dev/sr10"}},
      {"CD-ROM information\n\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cdrom::KernelDriveNodes(c.info), c.nodes) << c.info;
}
