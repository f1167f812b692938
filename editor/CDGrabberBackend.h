#pragma once
// CDGrabberBackend: the audio editor's access to the CD drives (platform/cdrom). It lists the
// drives once, reads the table of contents of the disc in the opened drive into the track table and
// the disc record, computes the CDDB disc id, and grabs one track as one channel at 44100 Hz.
// Everything runs on the user-interface thread; the chooser cancels from inside a progress signal.
#include <QObject>
#include <QVector>
#include <cstdint>
#include <memory>

#include "editor/CDDiscInfo.h"
#include "editor/SoundProcessor.h"

namespace cdrom {
class Drive;
}

namespace wavesmith {

class CDGrabberBackend : public QObject {
  Q_OBJECT

 public:
  CDGrabberBackend();
  ~CDGrabberBackend() override;

  void ScanDrives();
  const QVector<CDDriveInfo>& Drives() const { return m_drives; }
  const QVector<CDTrackExtent>& TrackTable() const { return m_trackTable; }
  const CDDiscInfo& DiscInfo() const { return m_discInfo; }

  void OpenDrive(char letter);
  // The number of tracks read, or 0 when the table of contents cannot be read (the drive is then
  // closed).
  int ReadTOC();
  void CloseDrive();
  uint32_t ComputeDiscId(int tracks) const;
  // Track counted from 0; out gets the track mixed to one channel at 44100 Hz.
  void GrabTrack(int track, QVector<short>& out);
  // Converts through the owned resampler, whose progress signals pass on as the backend's own.
  void ResampleTrack(const QVector<short>& in, QVector<short>& out, int inRate, int outRate);

 public slots:
  void Cancelled();

 signals:
  void startedGrab(int frames);
  void processGrab(int frames);
  void finishedGrab();
  void startedResample(int max);
  void processResample(int done);
  void finishedResample();

 private:
  void MixInto(const uint8_t* bytes, int count, QVector<short>& out) const;

  QVector<CDDriveInfo> m_drives;
  QVector<CDTrackExtent> m_trackTable;
  std::unique_ptr<cdrom::Drive> m_drive;  // null while no drive is open
  bool m_cancel = false;
  SoundProcessor m_processor;
  CDDiscInfo m_discInfo;
};

}  // namespace wavesmith
