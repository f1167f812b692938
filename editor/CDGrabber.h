#pragma once
// CDGrabber: the CD track chooser. It lists the CD drives, shows the tracks of the disc in the
// chosen drive (with the titles the CDDB lookup found) and loads the picked track into the
// editor's sample vector: grabbed as one channel at 44100 Hz, converted to 32000 Hz, both stages
// shown in a progress dialog whose Cancel stops the load. The drive is closed when the chooser is,
// so the disc can be ejected.
#include <QDialog>
#include <QString>
#include <QVector>

class QComboBox;
class QLabel;
class QPushButton;

namespace wavesmith {

class CDGrabberBackend;
class LoadProgress;
class QCDTrackView;

class CDGrabber : public QDialog {
  Q_OBJECT

 public:
  CDGrabber(QVector<short>& destination, QWidget* parent);
  ~CDGrabber() override;

  // Opens the drive (with the title lookup) and shows its tracks.
  void ReadDrive(char letter);
  // "Disc title - track title", or "Track n" when the track has no title.
  QString LoadedTrackName() const;

  QCDTrackView* trackView() const { return m_trackView; }
  QComboBox* driveBox() const { return m_driveBox; }
  QLabel* driveLabel() const { return m_driveLabel; }
  QLabel* nameLabel() const { return m_nameLabel; }
  QPushButton* loadButton() const { return m_loadButton; }
  CDGrabberBackend* backend() const { return m_backend; }
  LoadProgress* loadProgress() const { return m_loadProgress; }
  char currentDrive() const { return m_currentDrive; }

  void done(int result) override;

 signals:
  // Always the working format: (32000, 16, 1, samples in the destination).
  void NewWaveLoaded(ulong samplerate, unsigned short bits, unsigned short channels, int samples);

 public slots:
  // Loads the track counted from 0.
  void getSelectedTrack(int track);
  void grabClicked(bool checked);
  void ComboChanged(int index);
  void progCancelled();

 private:
  QCDTrackView* m_trackView = nullptr;
  QComboBox* m_driveBox = nullptr;
  QLabel* m_driveLabel = nullptr;
  QLabel* m_nameLabel = nullptr;
  CDGrabberBackend* m_backend = nullptr;
  LoadProgress* m_loadProgress = nullptr;
  QPushButton* m_loadButton = nullptr;
  QVector<short>& m_destination;
  bool m_cancelled = false;
  int m_loadedTrack = -1;
  char m_currentDrive = 0;
};

}  // namespace wavesmith
