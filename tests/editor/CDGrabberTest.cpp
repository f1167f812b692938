// The CD track chooser over disc-image drives, offscreen: the drive combo and labels, the track
// list, loading by double click and by the load button (whatever the sorting), the progress
// dialog's Cancel in either stage, another drive read again, no drive at all, and the drive closed
// with the chooser.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <memory>
#include <string>
#include <vector>

#include "editor/CDGrabber.h"
#include "editor/CDGrabberBackend.h"
#include "editor/CdSupport.h"
#include "editor/LoadProgress.h"
#include "editor/QCDTrackView.h"
#include "editor/UiSupport.h"
#include "support/TempDir.h"

using editortest::MiddleMean;
using editortest::MixedLevel;
using wavesmith::CDGrabber;
using wavesmith::LoadProgress;

namespace {

struct Loaded {
  unsigned long rate;
  unsigned short bits, channels;
  int samples;
};

class ChooserTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    editortest::EnsureWidgetsApplication();
  }
  void TearDown() override { LoadProgress::SetProgressHook(nullptr); }
  void UseDrives(const std::vector<std::filesystem::path>& images) {
    drives_ = std::make_unique<testsupport::ScopedCdDrives>(images);
  }
  std::filesystem::path TwelveTracks() {
    std::vector<int> seconds(12, 1);
    seconds[2] = 2;
    return editortest::WriteLevelDisc(tmp_ / "twelve.img", seconds, "MIX12");
  }
  CDGrabber& Chooser() {
    if (!chooser_) {
      chooser_ = std::make_unique<CDGrabber>(samples_, nullptr);
      QObject::connect(chooser_.get(), &CDGrabber::NewWaveLoaded,
                       [this](unsigned long r, unsigned short b, unsigned short c, int n) {
                         loads_.push_back({r, b, c, n});
                       });
    }
    return *chooser_;
  }
  QStandardItemModel& Rows() { return *Chooser().trackView()->model(); }
  void SelectRow(int row) {
    Chooser().trackView()->selectionModel()->select(Rows().index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void DoubleClickRow(int row) {
    Chooser().show();
    auto* view = Chooser().trackView();
    const QPoint at = view->visualRect(Rows().index(row, 1)).center();
    QWidget& port = *view->viewport();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                      QEvent::MouseButtonRelease})
      editortest::SendMouse(port, type, at.x(), at.y());
  }
  // The last load came from track t (from 1) of seconds length.
  void ExpectTrack(int t, int seconds) {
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
  std::unique_ptr<CDGrabber> chooser_;
};

TEST_F(ChooserTest, ATwelveTrackDiscIsListedInNumericOrder) {
  UseDrives({TwelveTracks()});
  CDGrabber& c = Chooser();
  EXPECT_EQ(c.windowTitle(), "Choose an audio track to use");
  EXPECT_EQ(c.loadButton()->text(), "&Load track");
  ASSERT_EQ(c.driveBox()->count(), 1);
  EXPECT_EQ(c.driveBox()->itemText(0), "D:  - MIX12");
  EXPECT_EQ(c.driveBox()->itemData(0, Qt::UserRole).toInt(), 'D');
  EXPECT_EQ(c.driveBox()->parent(), nullptr) << "one drive: no combo in the dialog";
  EXPECT_EQ(c.driveLabel()->text(), "Tracklist of drive D:");
  EXPECT_EQ(c.nameLabel()->text(), "CD Name: ");
  EXPECT_EQ(c.currentDrive(), 'D');
  EXPECT_EQ(c.size(), QSize(600, 500));
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  EXPECT_EQ(c.pos(), QPoint((desktop.width() - 600) / 2, (desktop.height() - 500) / 2));
  ASSERT_EQ(Rows().rowCount(), 12);
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(Rows().index(r, 0).data().toInt(), r + 1);
    EXPECT_EQ(Rows().index(r, 1).data().toString(), "Track " + QString::number(r + 1));
    EXPECT_EQ(Rows().index(r, 2).data().toString(), r == 2 ? "00:00:02" : "00:00:01");
  }
  // Nothing selected: the load button does nothing.
  c.loadButton()->click();
  EXPECT_TRUE(loads_.empty());
  EXPECT_EQ(c.loadProgress(), nullptr);
}

TEST_F(ChooserTest, TheTrackLoadedIsTheOneNumberedInItsRow) {
  UseDrives({TwelveTracks()});
  std::vector<int> selected;
  QObject::connect(Chooser().trackView(), &wavesmith::QCDTrackView::TrackSelected,
                   [&](int t) { selected.push_back(t); });
  DoubleClickRow(2);
  EXPECT_EQ(selected, std::vector<int>{2});
  ExpectTrack(3, 2);
  EXPECT_EQ(Chooser().LoadedTrackName().toStdString(), "Track 3");
  EXPECT_FALSE(Chooser().loadProgress()->isVisible());

  // Sorted by title, "Track 10" stands in the second row.
  Chooser().trackView()->sortByColumn(1, Qt::AscendingOrder);
  SelectRow(1);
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
    LoadProgress::SetProgressHook([&](LoadProgress& p) {
      if (pressed || p.labelText() != c.stage || p.value() <= 0) return;
      pressed = true;
      p.findChild<QPushButton*>()->click();
    });
    SelectRow(0);
    Chooser().loadButton()->click();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(loads_.empty());
    EXPECT_EQ(samples_.isEmpty(), c.destinationEmpty);
    EXPECT_FALSE(Chooser().loadProgress()->isVisible());
    LoadProgress::SetProgressHook(nullptr);

    SelectRow(1);
    Chooser().loadButton()->click();
    ExpectTrack(2, 1);
  }
}

TEST_F(ChooserTest, AnotherDriveInTheComboIsReadAgain) {
  UseDrives({TwelveTracks(), editortest::WriteLevelDisc(tmp_ / "two.img", {1, 1}, "DUO")});
  CDGrabber& c = Chooser();
  ASSERT_EQ(c.driveBox()->count(), 2);
  EXPECT_EQ(c.driveBox()->itemText(1), "E:  - DUO");
  EXPECT_EQ(c.driveBox()->parent(), &c) << "more drives: the combo is in the dialog";
  EXPECT_EQ(Rows().rowCount(), 12) << "the first drive is read";
  c.resize(300, 200);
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
  EXPECT_EQ(editortest::OpenDescriptors(image), 1);
  Chooser().close();
  EXPECT_EQ(editortest::OpenDescriptors(image), 0);
  EXPECT_TRUE(Chooser().backend()->TrackTable().isEmpty());
}

}  // namespace
