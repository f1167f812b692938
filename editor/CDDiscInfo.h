#pragma once
// What the CD backend knows of the drives and of the disc in the open drive; the chooser shows it
// and the CDDB client fills the texts.
#include <QByteArray>
#include <QString>
#include <QTime>
#include <QVector>
#include <cstdint>

namespace wavesmith {

struct CDDriveInfo {
  char letter = 0;       // upper-case drive letter
  QString volumeName;    // empty when the drive has no disc or the disc no label
};

struct CDTrackExtent {
  QTime length;          // whole seconds of the track
  int32_t startSector = 0;
  int32_t sectorCount = 0;
};

struct CDTrackInfo {
  int32_t number = 0;       // the entry's own number on the disc (the lead-out's is 0xAA)
  int32_t frameOffset = 0;  // M * 4500 + S * 75 + F, the 150-frame lead-in included
  int32_t minute = 0;
  int32_t second = 0;
  int32_t frame = 0;
  QByteArray lengthText;    // "hh:mm:ss" up to the next entry; empty for the lead-out
  QByteArray title;         // CDDB TTITLEn, UTF-8
  QByteArray extendedData;  // CDDB EXTTn, UTF-8
};

struct CDDiscInfo {
  QVector<CDTrackInfo> tracks;  // every track, then the lead-out
  QByteArray discId;            // "%08x", empty while no disc is read
  int32_t totalSeconds = 0;     // lead-out minute * 60 + second
  QByteArray title;             // the CDDB texts, UTF-8
  QByteArray year;
  QByteArray genre;
  QByteArray extendedData;
  QByteArray playOrder;
};

}  // namespace wavesmith
