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
  // Inserts one row at the top.
  void AddTrack(int number, const QString& title, const QString& length);
  void ClearTracks();
  // The number (from 1) in column 0 of the selected row; -1 when nothing is selected.
  int SelectedTrackNumber() const;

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
