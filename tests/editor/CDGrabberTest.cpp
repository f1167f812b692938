// The CD track chooser over disc-image drives, offscreen: the drive combo and labels, the track
// list, loading by double click and by the load button (whatever the sorting), the progress
// dialog's Cancel in either stage, another drive read again, no drive at all, and the drive closed
// with the chooser; then with the CDDB peer: titles and disc name, a new lookup for another
// drive, and a failed lookup that still lists the tracks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/CDGrabber.h"
#include "editor/CDGrabberBackend.h"
#include "editor/CdSupport.h"
#include "editor/LoadProgress.h"
#include "editor/QCDTrackView.h"
#include "editor/UiSupport.h"
#include "platform/vcl/Clock.h"
#include "support/TempDir.h"
#include "testbed/cddb/CddbPeer.h"

using editortest::MiddleMean;
using editortest::MixedLevel;
using wavesmith::CDGrabber;
using wavesmith::LoadProgress;
using testbed::CddbPeer;

namespace {

// The arguments of one NewWaveLoaded signal: rate, bits per sample, channels and sample count.
struct Loaded {
  unsigned long rate;
  unsigned short bits, channels;
  int samples;
};

// Fixture with disc-image drives and a lazily built chooser that loads into samples_ and records
// every load in loads_.
class ChooserTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Widgets need the application object before any chooser is built.
    editortest::EnsureWidgetsApplication();
  }
  // The progress hook captures test locals, so it is removed here even when a test fails before
  // clearing it.
  void TearDown() override { LoadProgress::SetProgressHook(nullptr); }
  void UseDrives(const std::vector<std::filesystem::path>& images) {
    // Call before Chooser(). Building the chooser lists the drives and reads the first one, as the
    // tests check right after construction.
    drives_ = std::make_unique<testsupport::ScopedCdDrives>(images);
  }
  std::filesystem::path TwelveTracks() {
    // Twelve one-second tracks, the third two seconds long, so the third can be told apart by its
    // length.
    std::vector<int> seconds(12, 1);
    seconds[2] = 2;
    return editortest::WriteLevelDisc(tmp_ / "twelve.img", seconds, "MIX12");
  }
  CDGrabber& Chooser() {
    if (!chooser_) {
      // The chooser writes into samples_, and each load appends the signal's values to loads_.
      chooser_ = std::make_unique<CDGrabber>(samples_, nullptr);
      QObject::connect(chooser_.get(), &CDGrabber::NewWaveLoaded,
                       [this](unsigned long r, unsigned short b, unsigned short c, int n) {
                         loads_.push_back({r, b, c, n});
                       });
    }
    return *chooser_;
  }
  QStandardItemModel& Rows() { return *Chooser().trackView()->model(); }
  // Row numbers follow the model's current order, which sorting rearranges; the sorted test relies
  // on this.
  void SelectRow(int row) {
    Chooser().trackView()->selectionModel()->select(Rows().index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void DoubleClickRow(int row) {
    // Shown so the view has the geometry visualRect needs.
    Chooser().show();
    auto* view = Chooser().trackView();
    const QPoint at = view->visualRect(Rows().index(row, 1)).center();
    QWidget& port = *view->viewport();
    // Press, release, double click, release: the event order of a real double click, aimed at the
    // centre of the row's title cell.
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                      QEvent::MouseButtonRelease})
      editortest::SendMouse(port, type, at.x(), at.y());
  }
  // The last load came from track t (from 1) of seconds length.
  void ExpectTrack(int t, int seconds) {
    // Every load is 32000 Hz, 16-bit mono, with a count equal to the samples written. The length
    // may miss seconds × 32000 by up to 64, and MiddleMean must be within 8 of the track's level.
    ASSERT_FALSE(loads_.empty());
    const Loaded& l = loads_.back();
    EXPECT_EQ(l.rate, 32000u);
    EXPECT_EQ(l.bits, 16);
    EXPECT_EQ(l.channels, 1);
    EXPECT_EQ(l.samples, samples_.size());
    EXPECT_NEAR(samples_.size(), 32000 * seconds, 64);
    EXPECT_NEAR(MiddleMean(samples_), MixedLevel(t), 8) << "track " << t;
  }

  std::unique_ptr<testsupport::ScopedCdDrives> drives_;
  QVector<short> samples_;
  std::vector<Loaded> loads_;
  // Declared last, so it is destroyed first, before the samples, loads and drives it uses.
  std::unique_ptr<CDGrabber> chooser_;
};

TEST_F(ChooserTest, ATwelveTrackDiscIsListedInNumericOrder) {
  UseDrives({TwelveTracks()});
  CDGrabber& c = Chooser();
  EXPECT_EQ(c.windowTitle(), "Choose an audio track to use");
  EXPECT_EQ(c.loadButton()->text(), "&Load track");
  ASSERT_EQ(c.driveBox()->count(), 1);
  // Two spaces follow the letter; the item data keeps the letter as its character code.
  EXPECT_EQ(c.driveBox()->itemText(0), "D:  - MIX12");
  EXPECT_EQ(c.driveBox()->itemData(0, Qt::UserRole).toInt(), 'D');
  EXPECT_EQ(c.driveBox()->parent(), nullptr) << "one drive: no combo in the dialog";
  EXPECT_EQ(c.driveLabel()->text(), "Tracklist of drive D:");
  EXPECT_EQ(c.nameLabel()->text(), "CD Name: ");
  EXPECT_EQ(c.currentDrive(), 'D');
  // A fixed 600 × 500, centred on the primary screen's virtual desktop.
  EXPECT_EQ(c.size(), QSize(600, 500));
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  EXPECT_EQ(c.pos(), QPoint((desktop.width() - 600) / 2, (desktop.height() - 500) / 2));
  ASSERT_EQ(Rows().rowCount(), 12);
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(Rows().index(r, 0).data().toInt(), r + 1);
    EXPECT_EQ(Rows().index(r, 1).data().toString(), "Track " + QString::number(r + 1));
    // Only the third track lasts two seconds.
    EXPECT_EQ(Rows().index(r, 2).data().toString(), r == 2 ? "00:00:02" : "00:00:01");
  }
  // Nothing selected: the load button does nothing.
  c.loadButton()->click();
  EXPECT_TRUE(loads_.empty());
  // Without a selection no progress dialog is even created.
  EXPECT_EQ(c.loadProgress(), nullptr);
}

TEST_F(ChooserTest, TheTrackLoadedIsTheOneNumberedInItsRow) {
  UseDrives({TwelveTracks()});
  std::vector<int> selected;
  // TrackSelected carries the row index from 0, so row 2, Track 3, reports 2.
  QObject::connect(Chooser().trackView(), &wavesmith::QCDTrackView::TrackSelected,
                   [&](int t) { selected.push_back(t); });
  DoubleClickRow(2);
  EXPECT_EQ(selected, std::vector<int>{2});
  ExpectTrack(3, 2);
  EXPECT_EQ(Chooser().LoadedTrackName().toStdString(), "Track 3");
  // The progress dialog remains but is hidden once the load is done.
  EXPECT_FALSE(Chooser().loadProgress()->isVisible());

  // Sorted by title, "Track 10" stands in the second row.
  Chooser().trackView()->sortByColumn(1, Qt::AscendingOrder);
  SelectRow(1);
  // The load button takes the number shown in the row, not its position, so row 1 of the title
  // sort loads track 10.
  Chooser().loadButton()->click();
  ASSERT_EQ(loads_.size(), 2u);
  ExpectTrack(10, 1);
  EXPECT_EQ(Chooser().LoadedTrackName().toStdString(), "Track 10");
}

TEST_F(ChooserTest, ACancelledLoadSendsNothingAndTheNextHoldsOnlyItsOwnTrack) {
  // Four seconds are more than one conversion chunk, a second more than one full read request.
  UseDrives({editortest::WriteLevelDisc(tmp_ / "cancel.img", {4, 1}, "C")});
  const struct {
    const char* stage;  // the progress label at which Cancel is pressed
    bool destinationEmpty;
  } cases[] = {{"Loading audio data..(1/2)", true}, {"Converting audio data.. (2/2)", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    loads_.clear();
    bool pressed = false;
    // The hook is given the progress dialog. It clicks its Cancel once, only at the named stage
    // and only after progress is past 0.
    LoadProgress::SetProgressHook([&](LoadProgress& p) {
      if (pressed || p.labelText() != c.stage || p.value() <= 0) return;
      pressed = true;
      p.findChild<QPushButton*>()->click();
    });
    SelectRow(0);
    Chooser().loadButton()->click();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(loads_.empty());
    // Cancelling while loading leaves samples_ empty, and cancelling while converting leaves what
    // was already converted. Either way no load is reported.
    EXPECT_EQ(samples_.isEmpty(), c.destinationEmpty);
    EXPECT_FALSE(Chooser().loadProgress()->isVisible());
    LoadProgress::SetProgressHook(nullptr);

    // The next load must hold only track 2's one second, with nothing left over from the cancelled
    // track.
    SelectRow(1);
    Chooser().loadButton()->click();
    ExpectTrack(2, 1);
  }
}

TEST_F(ChooserTest, AnotherDriveInTheComboIsReadAgain) {
  // Two drives put the combo into the dialog and list the second as E.
  UseDrives({TwelveTracks(), editortest::WriteLevelDisc(tmp_ / "two.img", {1, 1}, "DUO")});
  CDGrabber& c = Chooser();
  ASSERT_EQ(c.driveBox()->count(), 2);
  EXPECT_EQ(c.driveBox()->itemText(1), "E:  - DUO");
  EXPECT_EQ(c.driveBox()->parent(), &c) << "more drives: the combo is in the dialog";
  EXPECT_EQ(Rows().rowCount(), 12) << "the first drive is read";
  // The shrink is undone once the other drive is read, and the size returns to 600 × 500.
  c.resize(300, 200);
  // Changing the combo's index reads drive E, replacing the twelve rows with two.
  c.driveBox()->setCurrentIndex(1);
  EXPECT_EQ(c.currentDrive(), 'E');
  EXPECT_EQ(c.driveLabel()->text(), "Tracklist of drive E:");
  EXPECT_EQ(Rows().rowCount(), 2);
  EXPECT_EQ(c.size(), QSize(600, 500));
  SelectRow(1);
  c.loadButton()->click();
  ExpectTrack(2, 1);
}

TEST_F(ChooserTest, WithoutACdDriveNothingIsReadAndLoadDoesNothing) {
  UseDrives({});
  CDGrabber& c = Chooser();
  EXPECT_EQ(c.driveBox()->count(), 0);
  // No drive gives a current drive of 0 and blank labels.
  EXPECT_EQ(c.currentDrive(), 0);
  EXPECT_EQ(c.driveLabel()->text(), "");
  EXPECT_EQ(c.nameLabel()->text(), "");
  EXPECT_EQ(Rows().rowCount(), 0);
  c.loadButton()->click();
  EXPECT_TRUE(loads_.empty());
}

TEST_F(ChooserTest, ClosingTheChooserClosesItsDrive) {
  const auto image = TwelveTracks();
  UseDrives({image});
  Chooser().show();
  // One descriptor is open on the image while the chooser is shown. Closing the dialog closes it
  // and empties the backend's track table.
  EXPECT_EQ(editortest::OpenDescriptors(image), 1);
  Chooser().close();
  EXPECT_EQ(editortest::OpenDescriptors(image), 0);
  EXPECT_TRUE(Chooser().backend()->TrackTable().isEmpty());
}

// The peer's discs: rock 0b016602 (two tracks, "First" and "Second") and pop b20a3e0c (twelve
// tracks of 180 + 7 i seconds, the third "Song"), both titled "Artist / Album".
class ChooserPeerTest : public ChooserTest {
 protected:
  void SetUp() override {
    ChooserTest::SetUp();
    // The peer is started and the host variable saved and pointed at it before any chooser is
    // made.
    peer_.Start();
    if (const char* old = std::getenv(kHostVariable)) oldHost_ = old;
    UseHost(peer_.HostPort());
  }
  void TearDown() override {
    peer_.Stop();
    // A saved host is put back after the peer stops.
    if (oldHost_) setenv(kHostVariable, oldHost_->c_str(), 1);
    ChooserTest::TearDown();
  }
  void UseHost(const std::string& host) { setenv(kHostVariable, host.c_str(), 1); }
  std::filesystem::path RockDisc() {
    testsupport::CdImage image;
    // The same layout as the backend test's disc, so its id is 0b016602, the peer's rock disc.
    image.trackSectors = {testsupport::CdImage::Sectors(2, 58), testsupport::CdImage::Sectors(3, 0)};
    image.label = "ROCK";
    image.Write(tmp_ / "rock.img");
    return tmp_ / "rock.img";
  }
  // Silent tracks, but the third one starts with a second of its level.
  std::filesystem::path PopDisc() {
    testsupport::CdImage image;
    // Track i + 1 lasts 180 + 7 i seconds at 75 sectors a second, so the third is 194 seconds,
    // 00:03:14.
    for (int i = 0; i < 12; ++i) image.trackSectors.push_back((180 + 7 * i) * 75);
    image.label = "POP";
    // The one second of level, 44100 frames, starts at the third track's first sector; all else is
    // silence.
    image.pcmFirstSector = image.TrackStart(3);
    image.pcm = testsupport::CdImage::Frames(std::vector<std::pair<int16_t, int16_t>>(
        44100, {editortest::TrackLevel(3), editortest::TrackLevel(3)}));
    image.Write(tmp_ / "pop.img");
    return tmp_ / "pop.img";
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    // Column 1 holds the titles.
    for (int r = 0; r < Rows().rowCount(); ++r) out.push_back(Rows().index(r, 1).data().toString().toStdString());
    return out;
  }

  // The environment variable the tests point at the peer.
  static constexpr const char* kHostVariable = "WAVESMITH_CDDB_HOST";
  CddbPeer peer_;
  std::optional<std::string> oldHost_;
};

TEST_F(ChooserPeerTest, AKnownDiscShowsItsTitlesAndNamesTheLoadedTrack) {
  UseDrives({PopDisc()});
  CDGrabber& c = Chooser();
  EXPECT_EQ(c.nameLabel()->text().toStdString(), "CD Name: Artist / Album");
  const std::vector<std::string> titles = Titles();
  ASSERT_EQ(titles.size(), 12u);
  EXPECT_EQ(titles[2], "Song");
  // The eighth title holds multibyte UTF-8 and must compare byte for byte.
  EXPECT_EQ(titles[7], "\xc5\x90szi es\xc5\x91") << "UTF-8 titles arrive whole";
  EXPECT_EQ(Rows().index(11, 0).data().toInt(), 12);
  EXPECT_EQ(Rows().index(2, 2).data().toString().toStdString(), "00:03:14");

  c.show();
  // A picture of the shown chooser is saved to the artifact dir.
  const QImage shot = c.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((editortest::ArtifactDir() / "cd-chooser.png").string())));

  DoubleClickRow(2);
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].samples, samples_.size());
  // 194 seconds at 32000 Hz, within 64 samples.
  EXPECT_NEAR(samples_.size(), 32000 * 194, 64);
  // Sample 16000 is half a second into the output, inside the second that carries the level.
  EXPECT_NEAR(samples_[16000], MixedLevel(3), 8) << "the third track's first second";
  // With a lookup, the name joins the disc title and the track title.
  EXPECT_EQ(c.LoadedTrackName().toStdString(), "Artist / Album - Song");
}

TEST_F(ChooserPeerTest, AnotherDriveIsLookedUpAgain) {
  UseDrives({RockDisc(), PopDisc()});
  CDGrabber& c = Chooser();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"First", "Second"}));
  // Requests so far; switching the drive must send at least one more.
  const size_t asked = peer_.Requests().size();
  c.driveBox()->setCurrentIndex(1);
  EXPECT_GT(peer_.Requests().size(), asked);
  EXPECT_EQ(Titles().size(), 12u);
  c.driveBox()->setCurrentIndex(0);
  // Back on the first drive its titles are listed again, with the same name label and size.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(c.nameLabel()->text().toStdString(), "CD Name: Artist / Album");
  EXPECT_EQ(c.size(), QSize(600, 500));
}

TEST_F(ChooserPeerTest, AFailedLookupStillListsTheTracks) {
  const struct {
    const char* name;
    CddbPeer::Fault fault;
    bool refused;
    std::vector<std::string> titles;
  } cases[] = {
      {"refused", CddbPeer::Fault::None, true, {"Track 1", "Track 2"}},
      {"silent", CddbPeer::Fault::Silence, false, {"Track 1", "Track 2"}},
      {"over 1 MiB", CddbPeer::Fault::Oversized, false, {"Track 1", "Track 2"}},
      {"chunked", CddbPeer::Fault::Chunked, false, {"First", "Second"}},
  };
  UseDrives({RockDisc()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseHost(c.refused ? peer_.RefusingHostPort() : peer_.HostPort());
    peer_.SetFault(c.fault);
    // The chooser's wait runs on this virtual clock.
    vcl::ScopedVirtualClock clock;
    // The silent peer's 30 seconds pass in virtual time while the chooser waits.
    std::atomic<bool> done{false};
    // Whenever something sleeps on the clock it moves 500 ms ahead, polled every 2 ms of real
    // time, so the silent peer's wait ends quickly.
    std::thread mover([&] {
      while (!done) {
        if (clock->Sleepers() > 0) clock->Advance(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    // A new chooser runs a new lookup with this case's host and fault.
    chooser_.reset();
    Chooser();
    // The lookup is over once Chooser returns. The mover is joined before the clock it uses goes
    // out of scope at the end of the pass.
    done = true;
    mover.join();
    EXPECT_EQ(Titles(), c.titles);
    // Lengths come from the disc, so they show even when the lookup fails.
    EXPECT_EQ(Rows().index(1, 2).data().toString().toStdString(), "00:03:00");
  }
}

}  // namespace
