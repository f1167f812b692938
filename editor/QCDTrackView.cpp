/*
 * Fills a sortable three-column model from the disc record. Column 0 holds each track's number for
 * display and sorting, and its place in the track table under UserRole. Selections and
 * double-clicks map back through column 0 of the chosen row, so the answer does not depend on the
 * sort order. Rows without a title get a generic name and the length from the track table.
 */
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
  // Each track under its own number: a disc may begin with another than 1.
  for (int i = 0; i + 1 < disc.tracks.size(); ++i) {
    const CDTrackInfo& t = disc.tracks[i];
    const int number = t.number > 0 ? t.number : i + 1;
    if (!t.title.isEmpty())
      AddTrack(number, QString::fromUtf8(t.title), QString::fromUtf8(t.lengthText), i);
    else
      AddTrack(number, QStringLiteral("Track ") + QString::number(number),
               i < m_tracks.size() ? m_tracks[i].length.toString(QStringLiteral("hh:mm:ss")) : QString(), i);
  }
  for (int c = 0; c < 3; ++c) resizeColumnToContents(c);
  // Rows are inserted at the top, so without this sort they would show in reverse order.
  sortByColumn(0, Qt::AscendingOrder);
}

void QCDTrackView::AddTrack(int number, const QString& title, const QString& length, int index) {
  auto* no = new QStandardItem;
  no->setData(number, Qt::EditRole);
  // The default index of -1 stores number - 1, so track 5 maps to table place 4.
  no->setData(index >= 0 ? index : number - 1, Qt::UserRole);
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
  // selectedIndexes holds one index per column of the row, so any of them gives the row.
  return m_model->index(selected.first().row(), 0).data(Qt::EditRole).toInt();
}

int QCDTrackView::SelectedTrack() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return -1;
  return m_model->index(selected.first().row(), 0).data(Qt::UserRole).toInt();
}

void QCDTrackView::TrackSelectedProxy(const QModelIndex& index) {
  emit TrackSelected(m_model->index(index.row(), 0).data(Qt::UserRole).toInt());
}

}  // namespace wavesmith
