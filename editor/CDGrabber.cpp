/*
 * A dialog that lets the user pick a CD track and loads it into the caller's sample vector. The
 * constructor builds the widgets around a backend that scans the drives when it is created, reads
 * the first drive, and only then connects the combo. A pick comes from the view's TrackSelected
 * signal or the Load button. It wires a fresh LoadProgress to the backend's six progress signals,
 * grabs the track at 44100 Hz and resamples it into the destination at 32000 Hz. m_cancelled, set
 * by progCancelled, stops the stages that remain.
 */
#include "editor/CDGrabber.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/CDGrabberBackend.h"
#include "editor/Desktop.h"
#include "editor/LoadProgress.h"
#include "editor/QCDTrackView.h"

namespace wavesmith {

// The destination is held by reference, so the caller's vector must outlive the dialog; the
// backend gets the dialog as parent and is deleted with it.
CDGrabber::CDGrabber(QVector<short>& destination, QWidget* parent) : QDialog(parent), m_destination(destination) {
  setWindowTitle(tr("Choose an audio track to use"));
  m_loadButton = new QPushButton(tr("&Load track"), this);
  m_backend = new CDGrabberBackend;
  m_backend->setParent(this);
  m_trackView = new QCDTrackView(this);
  // These get a parent only when the layout adopts them, and the combo only when there are several
  // drives.
  m_driveBox = new QComboBox;
  m_driveLabel = new QLabel;
  m_nameLabel = new QLabel;

  m_driveBox->setEditable(false);
  m_driveBox->setInsertPolicy(QComboBox::NoInsert);
  // Each item carries its drive letter as an int in the user role, which ComboChanged reads back;
  // for example "D:  - MYDISC".
  for (const CDDriveInfo& d : m_backend->Drives())
    m_driveBox->addItem(QIcon(), QString(QChar(d.letter)) + QStringLiteral(":  - ") + d.volumeName,
                        static_cast<int>(d.letter));
  if (!m_backend->Drives().isEmpty()) {
    const char first = m_backend->Drives().first().letter;
    ReadDrive(first);
    m_currentDrive = first;
  }
  // Only now: filling the combo must read no drive.
  connect(m_driveBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDGrabber::ComboChanged);

  auto* layout = new QVBoxLayout(this);
  // With one drive there is nothing to choose, so the combo stays out of the dialog.
  if (m_backend->Drives().size() > 1) layout->addWidget(m_driveBox);
  layout->addWidget(m_driveLabel);
  layout->addWidget(m_nameLabel);
  layout->addWidget(m_trackView);
  layout->addWidget(m_loadButton);

  CenterOnDesktop(*this);

  connect(m_loadButton, &QPushButton::clicked, this, &CDGrabber::grabClicked);
  connect(m_trackView, &QCDTrackView::TrackSelected, this, &CDGrabber::getSelectedTrack);
}

CDGrabber::~CDGrabber() {
  // With a single drive the combo is in no layout and so has no parent.
  if (!m_driveBox->parent()) delete m_driveBox;
}

void CDGrabber::done(int result) {
  // The base class emits its result signals before the drive closes, so their receivers still see
  // the disc's titles in LoadedTrackName.
  QDialog::done(result);
  m_backend->CloseDrive();
}

void CDGrabber::ReadDrive(char letter) {
  // OpenDrive closes the earlier drive and blocks for the CDDB lookup; without a match the title
  // is empty.
  m_backend->OpenDrive(letter);
  m_trackView->SetTracks(*m_backend);
  m_driveLabel->setText(tr("Tracklist of drive ") + QChar(letter) + QStringLiteral(":"));
  m_nameLabel->setText(tr("CD Name: ") + QString::fromUtf8(m_backend->DiscInfo().title));
  resize(600, 500);
}

void CDGrabber::ComboChanged(int index) {
  const char letter = static_cast<char>(m_driveBox->itemData(index, Qt::UserRole).toInt());
  ReadDrive(letter);
  m_currentDrive = letter;
}

void CDGrabber::getSelectedTrack(int track) {
  // The loaded track stays -1 until both stages finish.
  m_loadedTrack = -1;
  m_cancelled = false;
  m_destination.clear();
  // The dialog of an earlier load is done with; it hears the backend no longer.
  if (m_loadProgress) {
    disconnect(m_backend, nullptr, m_loadProgress, nullptr);
    m_loadProgress->deleteLater();
  }
  m_loadProgress = new LoadProgress(this);
  m_loadProgress->show();
  connect(m_backend, &CDGrabberBackend::startedGrab, m_loadProgress, &LoadProgress::loadAudioStart);
  connect(m_backend, &CDGrabberBackend::processGrab, m_loadProgress, &LoadProgress::loadAudioProgress);
  connect(m_backend, &CDGrabberBackend::finishedGrab, m_loadProgress, &LoadProgress::loadAudioEnd);
  connect(m_backend, &CDGrabberBackend::startedResample, m_loadProgress, &LoadProgress::convertAudioStart);
  connect(m_backend, &CDGrabberBackend::processResample, m_loadProgress, &LoadProgress::convertAudioProgress);
  connect(m_backend, &CDGrabberBackend::finishedResample, m_loadProgress, &LoadProgress::convertAudioEnd);
  // After each stage m_cancelled is checked, so a cancel skips the rest and the signal.
  connect(m_loadProgress, &LoadProgress::canceled, this, &CDGrabber::progCancelled);

  QVector<short> grabbed;
  m_backend->GrabTrack(track, grabbed);
  if (m_cancelled) return;
  m_backend->ResampleTrack(grabbed, m_destination, 44100, 32000);
  if (m_cancelled) return;
  // All its signals, canceled included, are cut before closing, so nothing emitted on closing
  // reaches progCancelled.
  m_loadProgress->disconnect();
  m_loadProgress->close();
  // Stored counting from 1: a pick of track 0 is track 1.
  m_loadedTrack = track + 1;
  emit NewWaveLoaded(32000, 16, 1, m_destination.size());
}

void CDGrabber::grabClicked(bool) {
  const int track = m_trackView->SelectedTrack();
  // -1 means nothing is selected.
  if (track != -1) getSelectedTrack(track);
}

void CDGrabber::progCancelled() {
  m_cancelled = true;
  // The backend's remaining progress signals reach nobody.
  m_backend->disconnect();
  m_loadProgress->disconnect();
  m_loadProgress->close();
  m_backend->Cancelled();
}

QString CDGrabber::LoadedTrackName() const {
  const int k = m_loadedTrack;
  const CDDiscInfo& disc = m_backend->DiscInfo();
  // For k = 3, with a disc title "X" and tracks[2].title "Intro", this gives "X - Intro".
  if (k >= 1 && k - 1 < disc.tracks.size() && !disc.tracks[k - 1].title.isEmpty())
    return QString::fromUtf8(disc.title) + QStringLiteral(" - ") + QString::fromUtf8(disc.tracks[k - 1].title);
  // Under the track's own number, which need not count from 1.
  const int number = k >= 1 && k - 1 < disc.tracks.size() && disc.tracks[k - 1].number > 0 ? disc.tracks[k - 1].number : k;
  // A disc that begins at track 5 gives "Track 5" for k = 1.
  return QStringLiteral("Track ") + QString::number(number);
}

}  // namespace wavesmith
