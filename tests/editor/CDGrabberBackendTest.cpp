// The CD backend over disc-image drives: the drive list, the table of contents read into the track
// table and the disc record with the CDDB disc id, the grab's requests, signals and mixing,
// cancelling, and the discs that read as nothing.
#include "editor/CDGrabberBackend.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <utility>

#include "platform/cdrom/CdRom.h"
#include "support/CdImage.h"
#include "support/TempDir.h"

using testsupport::CdImage;
using testsupport::ScopedCdDrives;
using wavesmith::CDGrabberBackend;

namespace {

// Samples a grab yields per sector. Each stereo frame becomes one mono sample, so the 26460 that a
// 45-sector grab announces is 45 × kFrames, and the 11760 of a 20-sector request is 20 × kFrames.
constexpr int kFrames = CdImage::kFramesPerSector;

// Fixture holding the disc-image drives and the backend over them. Each call to Drives or Disc
// replaces both, so a test that loops gets a new backend, with new signal connections, on every
// pass.
class CDGrabberBackendTest : public testsupport::TempDirTest {
 protected:
  // Makes the images the drives D, E, ... and a backend that lists them.
  CDGrabberBackend& Drives(const std::vector<CdImage>& images) {
    // The old backend is dropped before its drives are restored, so it never outlives the drive
    // setting it was made under.
    backend_.reset();
    drives_.reset();  // restores the setting before the next one is made
    std::vector<std::filesystem::path> paths;
    for (size_t i = 0; i < images.size(); ++i) {
      // Image i is written as disc<i>.img in the test's temp dir; its place in the list decides
      // its letter, the first being D.
      paths.push_back(tmp_ / ("disc" + std::to_string(i) + ".img"));
      images[i].Write(paths.back());
    }
    drives_ = std::make_unique<ScopedCdDrives>(paths);
    backend_ = std::make_unique<CDGrabberBackend>();
    return *backend_;
  }
  // Lists the single image as drive D and opens it. The tests read the track table straight after,
  // so opening fills it.
  CDGrabberBackend& Disc(const CdImage& image) {
    Drives({image}).OpenDrive('D');
    return *backend_;
  }

  // The grab's signals in order, as text.
  void Record(CDGrabberBackend& b) {
    // Each slot appends to signals_. Tests clear it first, and because every backend here is new,
    // no slot is ever connected twice.
    QObject::connect(&b, &CDGrabberBackend::startedGrab, [this](int n) { signals_ << QString("started %1").arg(n); });
    QObject::connect(&b, &CDGrabberBackend::processGrab, [this](int n) { signals_ << QString("process %1").arg(n); });
    QObject::connect(&b, &CDGrabberBackend::finishedGrab, [this] { signals_ << "finished"; });
  }

  // The sector count of every logged read request, in order, so a test can compare the whole
  // request pattern, e.g. {20, 20, 5} for 45 sectors.
  static std::vector<int> Sectors(const cdrom::ScopedReadLog& log) {
    std::vector<int> sectors;
    for (const auto& r : log.requests()) sectors.push_back(r.sectors);
    return sectors;
  }

  // What a backend holds with no readable disc: no rows in either table, no disc id and no length.
  static void ExpectNoDisc(const CDGrabberBackend& b) {
    EXPECT_TRUE(b.TrackTable().isEmpty());
    EXPECT_TRUE(b.DiscInfo().tracks.isEmpty());
    EXPECT_TRUE(b.DiscInfo().discId.isEmpty());
    EXPECT_EQ(b.DiscInfo().totalSeconds, 0);
  }

  std::unique_ptr<ScopedCdDrives> drives_;
  std::unique_ptr<CDGrabberBackend> backend_;
  QStringList signals_;
};

}  // namespace

TEST_F(CDGrabberBackendTest, TableOfContentsFillsTheTrackTableTheDiscRecordAndTheDiscId) {
  CdImage image;  // tracks at 00:02:00 and 03:00:00, the lead-out at 06:00:00
  // At 75 sectors a second, 2:58 and 3:00 are 13350 and 13500 sectors. The track table counts from
  // sector 0, while the record's offsets are 150 higher: 150, 13350 + 150 = 13500 and 26850 + 150
  // = 27000.
  image.trackSectors = {CdImage::Sectors(2, 58), CdImage::Sectors(3, 0)};
  CDGrabberBackend& b = Disc(image);

  const auto& table = b.TrackTable();
  ASSERT_EQ(table.size(), 2);
  EXPECT_EQ(table[0].length, QTime(0, 2, 58));
  EXPECT_EQ(table[0].startSector, 0);
  EXPECT_EQ(table[0].sectorCount, 13350);
  EXPECT_EQ(table[1].length, QTime(0, 3, 0));
  EXPECT_EQ(table[1].startSector, 13350);
  EXPECT_EQ(table[1].sectorCount, 13500);

  const auto& disc = b.DiscInfo();
  ASSERT_EQ(disc.tracks.size(), 3);
  struct Row {
    int frameOffset, minute, second, frame;
    const char* lengthText;
  } rows[] = {{150, 0, 2, 0, "00:02:58"}, {13500, 3, 0, 0, "00:03:00"}, {27000, 6, 0, 0, ""}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(disc.tracks[i].frameOffset, rows[i].frameOffset);
    EXPECT_EQ(disc.tracks[i].minute, rows[i].minute);
    EXPECT_EQ(disc.tracks[i].second, rows[i].second);
    EXPECT_EQ(disc.tracks[i].frame, rows[i].frame);
    EXPECT_EQ(disc.tracks[i].lengthText, rows[i].lengthText);
    EXPECT_TRUE(disc.tracks[i].title.isEmpty());
  }
  // The CDDB id from the start times. 0x0b = 11 is the digit sums of 2 and 180 seconds, 0x0166 =
  // 358 is 360 − 2 seconds of play, and 02 is the track count.
  EXPECT_EQ(disc.discId, "0b016602");
  EXPECT_EQ(disc.totalSeconds, 360);
  EXPECT_TRUE(disc.title.isEmpty());

  // ReadTOC returns the track count and rebuilds the record rather than appending to it, so the
  // record still has three rows.
  EXPECT_EQ(b.ReadTOC(), 2);  // read again, the same disc
  EXPECT_EQ(b.DiscInfo().tracks.size(), 3);
  // Closing the drive empties everything the disc filled.
  b.CloseDrive();
  ExpectNoDisc(b);
}

// A disc whose table begins with another track than 1 lists the tracks it holds, under their own
// numbers, and its disc ID comes from them as for any other disc.
TEST_F(CDGrabberBackendTest, ATableThatDoesNotBeginWithTrackOneListsItsOwnTracks) {
  CdImage one;
  one.trackSectors = {CdImage::Sectors(2, 58), CdImage::Sectors(3, 0), CdImage::Sectors(1, 7)};
  // The id of the same layout numbered from 1 is the reference; only the numbering changes below.
  const QByteArray idFromOne = Disc(one).DiscInfo().discId;
  ASSERT_FALSE(idFromOne.isEmpty());
  // With 97 the three tracks are 97 to 99, the top of the numbering.
  for (int first : {2, 5, 97}) {
    SCOPED_TRACE(first);
    CdImage image = one;
    image.firstTrack = first;
    CDGrabberBackend& b = Disc(image);
    ASSERT_EQ(b.TrackTable().size(), 3);
    // Start sectors still count from the table's first entry, whatever number it has.
    EXPECT_EQ(b.TrackTable()[1].startSector, CdImage::Sectors(2, 58));
    const auto& disc = b.DiscInfo();
    ASSERT_EQ(disc.tracks.size(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(disc.tracks[i].number, first + i);
    // The record ends with the lead-out row, numbered 0xAA.
    EXPECT_EQ(disc.tracks[3].number, 0xAA);
    // The id depends only on start times and the track count, so renumbering leaves it equal.
    EXPECT_EQ(disc.discId, idFromOne);
    QVector<short> grabbed;
    // GrabTrack takes a position in the table, not a track number: 2 is the third track, of 1:07.
    b.GrabTrack(2, grabbed);
    EXPECT_EQ(grabbed.size(), CdImage::Sectors(1, 7) * kFrames);
  }
}

TEST_F(CDGrabberBackendTest, AGrabReadsWholeRequestsThenTheRest) {
  // Reads go in 20-sector requests and then one for the rest, sent even when the rest is zero.
  // processGrab comes once per full request, with 20 × kFrames, or with 0 when that request fails;
  // the remainder reports nothing. startedGrab announces the whole track up front.
  struct Case {
    const char* name;
    int sectors;
    std::vector<int32_t> failing;
    std::vector<int> requests;
    QStringList emitted;
    int samples;
  } cases[] = {
      {"45 sectors", 45, {}, {20, 20, 5}, {"started 26460", "process 11760", "process 11760", "finished"}, 45 * kFrames},
      {"40 sectors", 40, {}, {20, 20, 0}, {"started 23520", "process 11760", "process 11760", "finished"}, 40 * kFrames},
      {"a failing sector in the second request", 45, {1000 + 25}, {20, 20, 5},
       {"started 26460", "process 11760", "process 0", "finished"}, 25 * kFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CdImage image;
    // The grabbed track is index 1, between a 1000-sector and a 30-sector track. So it starts at
    // LBA 1000, and the failing sector 1025 lies in its second request, sectors 1020 to 1039.
    image.trackSectors = {1000, c.sectors, 30};
    for (int32_t s : c.failing) image.failingSectors.push_back(s);
    CDGrabberBackend& b = Disc(image);
    signals_.clear();
    Record(b);
    cdrom::ScopedReadLog log;
    // out starts non-empty to show that the grab replaces its contents. A failed request is
    // dropped, so 45 sectors with one bad request give 20 + 5 = 25 sectors of samples, and the
    // grab still finishes.
    QVector<short> out{1, 2, 3};
    b.GrabTrack(1, out);
    ASSERT_EQ(Sectors(log), c.requests);
    EXPECT_EQ(log.requests().front().lba, 1000);
    EXPECT_EQ(signals_, c.emitted);
    EXPECT_EQ(out.size(), c.samples);
  }
}

// One sector carries the listed frames, then silence. The pairs pin the mix: full-scale pairs stay
// at the limits instead of wrapping, opposite values cancel to 0, and the small and mid-level
// pairs fix the exact results.
TEST_F(CDGrabberBackendTest, EachStereoFrameIsMixedToOneLimitedSample) {
  struct Case {
    short left, right, mixed;
  } cases[] = {
      {32767, 32767, 32767}, {-32768, -32768, -32768}, {-1, -1, 0},
      {-2, -2, -2},          {100, 100, 156},          {1000, -1000, 0},
  };
  std::vector<std::pair<int16_t, int16_t>> frames;
  for (const Case& c : cases) frames.push_back({c.left, c.right});
  CdImage image;
  image.trackSectors = {1};
  image.pcm = CdImage::Frames(frames);
  CDGrabberBackend& b = Disc(image);

  QVector<short> out;
  // Index 0 is the only track.
  b.GrabTrack(0, out);
  ASSERT_EQ(out.size(), kFrames);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].mixed) << cases[i].left << ", " << cases[i].right;
  EXPECT_EQ(out[std::size(cases)], 0);  // the rest of the sector is silence
}

TEST_F(CDGrabberBackendTest, ACancelDuringAProgressSignalEndsTheGrabAfterTheNextRequest) {
  CdImage image;
  image.trackSectors = {100};  // five full requests and one of none
  for (int k : {1, 3}) {
    SCOPED_TRACE(k);
    CDGrabberBackend& b = Disc(image);
    int progress = 0;
    // Cancelled is called inside the k-th progress slot. The request after it is still read, so k
    // + 1 requests and (k + 1) × 20 sectors arrive, and finishedGrab is never sent.
    auto cancel = QObject::connect(&b, &CDGrabberBackend::processGrab, [&] {
      if (++progress == k) b.Cancelled();
    });
    signals_.clear();
    Record(b);
    cdrom::ScopedReadLog log;
    QVector<short> out;
    b.GrabTrack(0, out);
    EXPECT_EQ(log.requests().size(), size_t(k + 1));
    EXPECT_EQ(out.size(), (k + 1) * 20 * kFrames);
    EXPECT_EQ(signals_.count("finished"), 0);
    EXPECT_EQ(signals_.count("process 11760"), k);

    // With the cancelling slot gone, a second grab on the same backend runs all six requests, so
    // starting a grab clears an earlier cancel.
    QObject::disconnect(cancel);
    signals_.clear();
    log.clear();
    b.GrabTrack(0, out);
    EXPECT_EQ(Sectors(log), (std::vector<int>{20, 20, 20, 20, 20, 0}));
    EXPECT_EQ(out.size(), 100 * kFrames);
    EXPECT_EQ(signals_.count("process 11760"), 5);
    EXPECT_EQ(signals_.last(), "finished");
  }
}

// With two tracks the valid indexes are 0 and 1. Both 2 and -1 must leave out untouched, read
// nothing and emit nothing.
TEST_F(CDGrabberBackendTest, ATrackNumberOutsideTheTableDoesNothing) {
  CdImage image;
  image.trackSectors = {40, 40};
  CDGrabberBackend& b = Disc(image);
  Record(b);
  cdrom::ScopedReadLog log;
  for (int track : {2, -1}) {
    QVector<short> out{7, 8};
    b.GrabTrack(track, out);
    EXPECT_EQ(out, (QVector<short>{7, 8})) << track;
  }
  EXPECT_TRUE(log.requests().empty());
  EXPECT_TRUE(signals_.isEmpty());
}

TEST_F(CDGrabberBackendTest, ADriveWithoutADiscLeavesEverythingEmpty) {
  CdImage disc;
  disc.trackSectors = {750, 750};
  // A non-ASCII label checks that the volume name keeps its accented letter.
  disc.label = "Bartók";
  // The copy keeps the tracks, so only noDisc makes drive E differ.
  CdImage empty = disc;
  empty.noDisc = true;
  CDGrabberBackend& b = Drives({disc, empty});

  ASSERT_EQ(b.Drives().size(), 2);
  EXPECT_EQ(b.Drives()[0].letter, 'D');
  EXPECT_EQ(b.Drives()[0].volumeName, QString("Bartók"));
  EXPECT_EQ(b.Drives()[1].letter, 'E');
  EXPECT_TRUE(b.Drives()[1].volumeName.isEmpty());

  // E has no disc and Z is not a drive at all. D is opened first on each pass, so the switch has a
  // loaded disc to clear.
  for (char letter : {'E', 'Z'}) {
    b.OpenDrive('D');
    ASSERT_EQ(b.TrackTable().size(), 2);
    b.OpenDrive(letter);
    SCOPED_TRACE(letter);
    ExpectNoDisc(b);
    // With nothing open, ReadTOC finds zero tracks and a grab leaves out empty.
    EXPECT_EQ(b.ReadTOC(), 0);
    QVector<short> out;
    b.GrabTrack(0, out);
    EXPECT_TRUE(out.isEmpty());
  }
}

// The table has 100 entries, one of them taken by the lead-out. So 99 tracks fit, while 100 or
// more read as no disc: no rows, no record, no id. A disc that is read has one record row more
// than tracks, the lead-out.
TEST_F(CDGrabberBackendTest, ATableWithMoreTracksThanItsEntriesHoldReadsAsNothing) {
  struct Case {
    int tracks, read;
  } cases[] = {{99, 99}, {100, 0}, {120, 0}};  // tracks and the lead-out in the 100 entries
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracks);
    CdImage image;
    image.trackSectors.assign(c.tracks, 75);
    CDGrabberBackend& b = Disc(image);
    EXPECT_EQ(b.TrackTable().size(), c.read);
    EXPECT_EQ(b.DiscInfo().tracks.size(), c.read ? c.read + 1 : 0);
    EXPECT_EQ(b.DiscInfo().discId.isEmpty(), c.read == 0);
  }
}

// Output samples for n input samples from 44100 to 32000 Hz, at most.
constexpr int Converted(int64_t n) { return static_cast<int>((n * 32000 + 44099) / 44100); }

// Resampling needs no disc, so the backend is made over no drives.
TEST_F(CDGrabberBackendTest, ResamplingPassesTheResamplersSignalsOnOncePerRun) {
  CDGrabberBackend& b = Drives({});
  QStringList got;
  QObject::connect(&b, &CDGrabberBackend::startedResample, [&](int n) { got << QString("started %1").arg(n); });
  QObject::connect(&b, &CDGrabberBackend::processResample, [&](int n) { got << QString("process %1").arg(n); });
  QObject::connect(&b, &CDGrabberBackend::finishedResample, [&] { got << "finished"; });
  QVector<short> in(300000);
  // A sine keeps the input from being silent.
  for (int i = 0; i < in.size(); ++i) in[i] = static_cast<short>(8000 * std::sin(i * 0.0627));
  // 300000 samples go through in chunks of 131072: two full ones and the 37856 left over.
  // startedResample announces the input length.
  const QStringList chunks = {"started 300000", "process 131072", "process 131072", "process 37856", "finished"};
  for (int run = 0; run < 2; ++run) {  // a second run finds the first run's connections gone
    SCOPED_TRACE(run);
    got.clear();
    QVector<short> out;
    b.ResampleTrack(in, out, 44100, 32000);
    EXPECT_EQ(got, chunks);
    EXPECT_LE(out.size(), Converted(300000));
    EXPECT_GT(out.size(), Converted(300000) - 400);  // less only by the resampler's delay
  }
}

TEST_F(CDGrabberBackendTest, ACancelStopsTheConversionUntilTheNextGrab) {
  CdImage image;
  image.trackSectors = {1000};  // 588000 samples: five conversion chunks
  CDGrabberBackend& b = Disc(image);
  QStringList got;
  bool cancel = true;
  // Only the first processResample slot cancels, because std::exchange clears the flag as it reads
  // it.
  QObject::connect(&b, &CDGrabberBackend::processResample, [&](int n) {
    got << QString("process %1").arg(n);
    if (std::exchange(cancel, false)) b.Cancelled();
  });
  QObject::connect(&b, &CDGrabberBackend::finishedResample, [&] { got << "finished"; });

  QVector<short> grabbed, out;
  b.GrabTrack(0, grabbed);
  ASSERT_EQ(grabbed.size(), 1000 * kFrames);
  b.ResampleTrack(grabbed, out, 44100, 32000);
  // Only the first chunk reports progress, and finishedResample never comes.
  EXPECT_EQ(got, QStringList{"process 131072"});
  EXPECT_LE(out.size(), Converted(2 * 131072));  // the chunk after the cancel, no more

  got.clear();
  out.clear();
  b.ResampleTrack(grabbed, out, 44100, 32000);  // the resampler itself never clears its stop
  // A second resample with no grab in between still stops, with no finished signal.
  EXPECT_EQ(got.count("finished"), 0);

  got.clear();
  out.clear();
  // A new grab clears the stop. The next resample then runs all five chunks: four full ones report
  // 131072, and the run finishes.
  b.GrabTrack(0, grabbed);
  b.ResampleTrack(grabbed, out, 44100, 32000);
  EXPECT_EQ(got.count("process 131072"), 4);
  EXPECT_EQ(got.last(), "finished");
  EXPECT_GT(out.size(), Converted(1000 * kFrames) - 400);
}
