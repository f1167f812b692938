#include "editor/QCDTrackView.h"

#include <QStandardItemModel>

#include "editor/CDGrabberBackend.h"

namespace wavesmith {

QCDTrackView::QCDTrackView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setAlternatingRowColors(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setFrameShadow(QFrame::Plain);
  setSortingEnabled(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_model = new QStandardItemModel(0, 3, this);
  m_model->setHorizontalHeaderLabels({tr("No."), tr("Title"), tr("Length")});
  setModel(m_model);
  connect(this, &QTreeView::doubleClicked, this, &QCDTrackView::TrackSelectedProxy);
}

void QCDTrackView::SetTracks(const CDGrabberBackend& backend) { SetTracks(backend.TrackTable(), backend.DiscInfo()); }

void QCDTrackView::SetTracks(const QVector<CDTrackExtent>& table, const CDDiscInfo& disc) {
  m_tracks = table;
  ClearTracks();
  // The disc record ends with the lead-out, which is no track.
  for (int i = 0; i + 1 < disc.tracks.size(); ++i) {
    const CDTrackInfo& t = disc.tracks[i];
    if (!t.title.isEmpty())
      AddTrack(i + 1, QString::fromUtf8(t.title), QString::fromUtf8(t.lengthText));
    else
      AddTrack(i + 1, QStringLiteral("Track ") + QString::number(i + 1),
               i < m_tracks.size() ? m_tracks[i].length.toString(QStringLiteral("hh:mm:ss")) : QString());
  }
  for (int c = 0; c < 3; ++c) resizeColumnToContents(c);
  sortByColumn(0, Qt::AscendingOrder);
}

void QCDTrackView::AddTrack(int number, const QString& title, const QString& length) {
  auto* no = new QStandardItem;
  no->setData(number, Qt::EditRole);
  auto* name = new QStandardItem;
  name->setData(title, Qt::EditRole);
  auto* len = new QStandardItem;
  len->setData(length, Qt::EditRole);
  m_model->insertRow(0, {no, name, len});
}

void QCDTrackView::ClearTracks() { m_model->removeRows(0, m_model->rowCount()); }

int QCDTrackView::SelectedTrackNumber() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return -1;
  return m_model->index(selected.first().row(), 0).data(Qt::EditRole).toInt();
}

void QCDTrackView::TrackSelectedProxy(const QModelIndex& index) {
  const int n = m_model->index(index.row(), 0).data(Qt::DisplayRole).toString().toInt(nullptr, 10);
  emit TrackSelected(n - 1);
}

}  // namespace wavesmith
