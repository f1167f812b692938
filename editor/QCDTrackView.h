#pragma once
// QCDTrackView: the chooser's list of the disc's tracks (number, title, length). The number is
// kept as an integer, so sorting by it puts track 10 after track 9, and every lookup of "which
// track" reads column 0, whatever order the user sorted the rows in.
#include <QModelIndex>
#include <QString>
#include <QTreeView>
#include <QVector>

#include "editor/CDDiscInfo.h"

class QStandardItemModel;

namespace wavesmith {

class CDGrabberBackend;

class QCDTrackView : public QTreeView {
  Q_OBJECT

 public:
  explicit QCDTrackView(QWidget* parent = nullptr);

  // Rebuilds the rows from the open drive's track table and disc record.
  void SetTracks(const CDGrabberBackend& backend);
  void SetTracks(const QVector<CDTrackExtent>& table, const CDDiscInfo& disc);
  // Inserts one row at the top: the track's own number, and its place in the table (from 0; -1
  // for number - 1).
  void AddTrack(int number, const QString& title, const QString& length, int index = -1);
  void ClearTracks();
  // The number in column 0 of the selected row; -1 when nothing is selected.
  int SelectedTrackNumber() const;
  // The selected row's place in the track table (from 0); -1 when nothing is selected.
  int SelectedTrack() const;

  QStandardItemModel* model() const { return m_model; }

 signals:
  // The double-clicked track, counted from 0.
  void TrackSelected(int track);

 public slots:
  void TrackSelectedProxy(const QModelIndex& index);

 private:
  QVector<CDTrackExtent> m_tracks;
  QStandardItemModel* m_model = nullptr;
};

}  // namespace wavesmith
