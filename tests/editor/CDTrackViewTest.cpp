// The chooser's track list: rows from the track table and the disc record (titles or "Track n",
// numeric order), the selected row's track number whatever the sorting, and the double click
// that names the track counted from 0.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <string>
#include <vector>

#include "editor/QCDTrackView.h"
#include "editor/UiSupport.h"

using wavesmith::CDDiscInfo;
using wavesmith::CDTrackExtent;
using wavesmith::QCDTrackView;

namespace {

// A disc of the given track lengths in seconds: the track table and a disc record with the
// lead-out, the titles left to the caller.
struct Disc {
  QVector<CDTrackExtent> table;
  CDDiscInfo info;
};
Disc MakeDisc(const std::vector<int>& seconds) {
  Disc d;
  int sector = 0;
  for (int s : seconds) {
    d.table.push_back({QTime(0, 0).addSecs(s), sector, s * 75});
    wavesmith::CDTrackInfo t;
    t.frameOffset = sector + 150;
    t.lengthText = QTime(0, 0).addSecs(s).toString("hh:mm:ss").toUtf8();
    d.info.tracks.push_back(t);
    sector += s * 75;
  }
  d.info.tracks.push_back({});  // lead-out
  return d;
}

std::vector<std::string> Column(const QCDTrackView& view, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < view.model()->rowCount(); ++r)
    out.push_back(view.model()->index(r, column).data().toString().toStdString());
  return out;
}

class TrackViewTest : public ::testing::Test {
 protected:
  void SetUp() override { editortest::EnsureWidgetsApplication(); }

  // The tracks the view reports for a double click on the title of the given row.
  static std::vector<int> DoubleClickRow(QCDTrackView& view, int row) {
    std::vector<int> selected;
    const auto link =
        QObject::connect(&view, &QCDTrackView::TrackSelected, [&](int track) { selected.push_back(track); });
    const QPoint at = view.visualRect(view.model()->index(row, 1)).center();
    QWidget& port = *view.viewport();
    editortest::SendMouse(port, QEvent::MouseButtonPress, at.x(), at.y());
    editortest::SendMouse(port, QEvent::MouseButtonRelease, at.x(), at.y());
    editortest::SendMouse(port, QEvent::MouseButtonDblClick, at.x(), at.y());
    editortest::SendMouse(port, QEvent::MouseButtonRelease, at.x(), at.y());
    QObject::disconnect(link);
    return selected;
  }
};

TEST_F(TrackViewTest, TwelveUntitledTracksStandInNumericOrderWithTheirLengths) {
  std::vector<int> seconds;
  for (int i = 1; i <= 12; ++i) seconds.push_back(60 * i + i);
  const Disc d = MakeDisc(seconds);
  QCDTrackView view;
  view.SetTracks(d.table, d.info);
  std::vector<std::string> numbers, titles, lengths;
  for (int i = 1; i <= 12; ++i) {
    numbers.push_back(std::to_string(i));
    titles.push_back("Track " + std::to_string(i));
    lengths.push_back(QTime(0, 0).addSecs(60 * i + i).toString("hh:mm:ss").toStdString());
  }
  EXPECT_EQ(Column(view, 0), numbers);
  EXPECT_EQ(Column(view, 1), titles);
  EXPECT_EQ(Column(view, 2), lengths);
  EXPECT_EQ(view.model()->index(9, 0).data(Qt::EditRole).userType(), QMetaType::Int);
  EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), "Title");
  // Reading again replaces the rows.
  const Disc two = MakeDisc({10, 20});
  view.SetTracks(two.table, two.info);
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"Track 1", "Track 2"}));
}

TEST_F(TrackViewTest, TitledTracksShowTheirTitlesAndTheDiscsLengthText) {
  Disc d = MakeDisc({61, 3 * 60 + 2, 5});
  d.info.tracks[0].title = "Első dal";
  d.info.tracks[2].title = "Song";
  d.info.tracks[2].lengthText = "00:00:05";
  QCDTrackView view;
  view.SetTracks(d.table, d.info);
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"Első dal", "Track 2", "Song"}));
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"00:01:01", "00:03:02", "00:00:05"}));
}

TEST_F(TrackViewTest, TheSelectedTrackIsTheNumberInColumnZeroWhateverTheSorting) {
  Disc d = MakeDisc({10, 20, 30});
  d.info.tracks[0].title = "Zeta";
  d.info.tracks[1].title = "Alpha";
  d.info.tracks[2].title = "Mid";
  QCDTrackView view;
  view.SetTracks(d.table, d.info);
  EXPECT_EQ(view.SelectedTrackNumber(), -1);
  view.sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
  const struct {
    int row;
    int number;
  } cases[] = {{0, 2}, {1, 3}, {2, 1}};
  for (const auto& c : cases) {
    view.selectionModel()->select(view.model()->index(c.row, 1),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view.SelectedTrackNumber(), c.number) << "row " << c.row;
  }
  EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(TrackViewTest, ADoubleClickOnTheRowNumberedThreeSelectsTrackTwo) {
  const Disc d = MakeDisc({10, 20, 30, 40});
  QCDTrackView view;
  view.resize(400, 300);
  view.show();
  view.SetTracks(d.table, d.info);
  view.sortByColumn(0, Qt::DescendingOrder);  // row 1 now holds track 3
  EXPECT_EQ(DoubleClickRow(view, 1), std::vector<int>{2});
}

// A disc that begins with track 5: each row under its own number, the selection and the double
// click naming the track's place in the table.
TEST_F(TrackViewTest, TracksOfADiscNotBeginningWithOneKeepTheirOwnNumbers) {
  Disc d = MakeDisc({10, 20, 30});
  for (int i = 0; i < 3; ++i) d.info.tracks[i].number = 5 + i;
  d.info.tracks[1].title = "Middle";
  QCDTrackView view;
  view.resize(400, 300);
  view.show();
  view.SetTracks(d.table, d.info);
  EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"5", "6", "7"}));
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"Track 5", "Middle", "Track 7"}));
  view.selectionModel()->select(view.model()->index(2, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(view.SelectedTrackNumber(), 7);
  EXPECT_EQ(view.SelectedTrack(), 2);
  EXPECT_EQ(DoubleClickRow(view, 1), std::vector<int>{1});
}

}  // namespace
