/*
 * Reads a disc's table of contents into two views. m_trackTable keeps each track's start sector
 * and sector count for reading. m_discInfo keeps every entry's address and length text, the disc
 * id and the CDDB texts. OpenDrive runs close, open, TOC, id and lookup in that order. GrabTrack
 * reads the sectors in requests of at most 20 and mixes each stereo frame to one sample;
 * ResampleTrack passes on SoundProcessor's progress while it converts. Cancelled stops both
 * stages. CloseDrive clears both views.
 */
#include "editor/CDGrabberBackend.h"

#include <QTime>
#include <algorithm>
#include <vector>

#include "editor/CDDBClient.h"
#include "platform/cdrom/CdRom.h"

namespace wavesmith {

namespace {

constexpr int kLeadInFrames = 150;
constexpr int kFramesPerSecond = 75;
constexpr int kFramesPerMinute = 4500;
constexpr int kStereoFramesPerSector = cdrom::kRawSectorBytes / 4;  // 588
constexpr int kSectorsPerRequest = cdrom::kMaxReadSectors;          // 20
constexpr int kResampleChunk = 131072;

struct TocEntry {
  int minute, second, frame;
  // For 2:00:32 the address is 9000 + 0 + 32 = 9032 frames; one frame is one sector.
  int Address() const { return minute * kFramesPerMinute + second * kFramesPerSecond + frame; }
};

TocEntry EntryAt(const cdrom::TocBytes& toc, int i) {
  // Entry i starts at byte 4 + 8i; bytes 5 to 7 hold its minute, second and frame, and byte 2
  // holds its track number.
  const uint8_t* e = &toc[4 + 8 * i];
  return {e[5], e[6], e[7]};
}

// Each channel × 100 / 128 truncated toward zero (as C++ divides), the sum limited to 16 bits.
short MixFrame(short left, short right) {
  // 1000 and -1000 give 781 - 781 = 0; 32767 and 32767 give 51198, which is clamped to 32767.
  int m = left * 100 / 128 + right * 100 / 128;
  return static_cast<short>(std::clamp(m, -32768, 32767));
}

int DigitSum(int n) {
  int sum = 0;
  // 245 gives 11; 0 and negative numbers give 0.
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

}  // namespace

CDGrabberBackend::CDGrabberBackend() : QObject(nullptr) { ScanDrives(); }

CDGrabberBackend::~CDGrabberBackend() = default;

void CDGrabberBackend::ScanDrives() {
  m_drives.clear();
  for (const cdrom::DriveEntry& d : cdrom::ListDrives())
    m_drives.append({d.letter, QString::fromStdString(d.volumeName)});
}

void CDGrabberBackend::OpenDrive(char letter) {
  CloseDrive();
  m_drive = cdrom::Drive::Open(letter);
  int n = ReadTOC();
  // A failed read has already closed the drive, so the disc id stays empty and no lookup runs.
  if (n <= 0) return;
  // The id is lower-case hex padded to 8 digits: 0x1a2b3c becomes "001a2b3c".
  m_discInfo.discId = QByteArray::number(ComputeDiscId(n), 16).rightJustified(8, '0');
  // The titles and other texts, when the CDDB server knows the disc.
  CDDBClient::Lookup(m_discInfo);
}

int CDGrabberBackend::ReadTOC() {
  cdrom::TocBytes toc;
  if (!m_drive || !m_drive->ReadToc(toc)) {
    CloseDrive();
    return 0;
  }
  // The table holds (length - 2) / 8 entries: the tracks from the first number to the last, then
  // the lead-out. A disc need not begin with track 1; a range that would need more entries than
  // the table holds makes it unreadable rather than read past its end.
  int length = toc[0] << 8 | toc[1];
  // A length field of 34 gives (34 - 2) / 8 = 4 entries: enough for tracks 1 to 3 plus the
  // lead-out.
  int held = std::min(std::max(length - 2, 0) / 8, cdrom::kTocEntries);
  int first = toc[2], last = toc[3];
  int n = last - first + 1;
  if (first < 1 || n < 1 || n + 1 > held) {
    CloseDrive();
    return 0;
  }

  m_trackTable.clear();
  m_discInfo.tracks.clear();
  for (int i = 0; i < n; ++i) {
    int start = EntryAt(toc, i).Address(), next = EntryAt(toc, i + 1).Address();
    CDTrackExtent extent;
    // Addresses count the 150-frame lead-in, but sectors do not.
    extent.startSector = start - kLeadInFrames;
    extent.sectorCount = next - start;
    // 16500 frames are 220 seconds, which gives 00:03:40.
    unsigned s = static_cast<unsigned>(extent.sectorCount) / kFramesPerSecond;
    unsigned hours = s / 3600;
    extent.length = QTime(hours, (s - hours * 3600) / 60, s % 60);
    m_trackTable.append(extent);
  }
  for (int i = 0; i <= n; ++i) {
    TocEntry e = EntryAt(toc, i);
    CDTrackInfo info;
    info.number = toc[4 + 8 * i + 2];
    info.frameOffset = e.Address();
    info.minute = e.minute;
    info.second = e.second;
    info.frame = e.frame;
    if (i < n) {
      int t = EntryAt(toc, i + 1).Address() - e.Address();
      // 270000 frames make an hour; for t = 16500 this gives 220 s, minute 3 and second 220 - 180
      // = 40.
      int hours = t / 270000;
      QTime length(hours, (t / kFramesPerSecond - hours * 3600) / 60,
                   t / kFramesPerSecond - (t / kFramesPerMinute) * 60);
      info.lengthText = length.toString("hh:mm:ss").toLatin1();
    }
    m_discInfo.tracks.append(info);
  }
  TocEntry leadOut = EntryAt(toc, n);
  m_discInfo.totalSeconds = leadOut.minute * 60 + leadOut.second;
  return n;
}

void CDGrabberBackend::CloseDrive() {
  // Without an open drive nothing changes; otherwise the CDDB texts go too.
  if (!m_drive) return;
  m_drive.reset();
  m_trackTable.clear();
  m_discInfo = CDDiscInfo();
}

uint32_t CDGrabberBackend::ComputeDiscId(int tracks) const {
  // Two tracks at 2:00 and 5:40 with the lead-out at 9:10 give digit sums 3 + 7 = 10 and t = 550 -
  // 120 = 430, so the id is 0x0A01AE02.
  if (tracks < 1 || tracks >= m_discInfo.tracks.size()) return 0;
  auto seconds = [this](int i) { return m_discInfo.tracks[i].minute * 60 + m_discInfo.tracks[i].second; };
  uint32_t sum = 0;
  for (int i = 0; i < tracks; ++i) sum += DigitSum(seconds(i));
  uint32_t t = seconds(tracks) - seconds(0);
  return (sum % 255) << 24 | t << 8 | static_cast<uint32_t>(tracks);
}

void CDGrabberBackend::MixInto(const uint8_t* bytes, int count, QVector<short>& out) const {
  // Each frame is a left and then a right 16-bit little-endian sample; an incomplete frame at the
  // end is dropped.
  for (int i = 0; i + 4 <= count; i += 4) {
    auto sample = [bytes](int at) { return static_cast<short>(bytes[at] | bytes[at + 1] << 8); };
    out.append(MixFrame(sample(i), sample(i + 2)));
  }
}

void CDGrabberBackend::GrabTrack(int track, QVector<short>& out) {
  // A negative number would index before the table.
  if (track < 0 || track >= m_trackTable.size()) return;
  // An earlier cancel would otherwise end this grab at once.
  m_cancel = false;
  m_processor.ClearStop();

  const CDTrackExtent extent = m_trackTable[track];
  // The expected total is sectorCount * 588 frames.
  emit startedGrab(extent.sectorCount * cdrom::kRawSectorBytes / 4);
  out.clear();
  out.reserve(std::max(extent.sectorCount, 0) * kStereoFramesPerSector);

  std::vector<uint8_t> buffer(kSectorsPerRequest * cdrom::kRawSectorBytes);
  auto read = [&](int32_t sector, int count) {
    int bytes = m_drive ? m_drive->ReadAudio(sector, count, buffer.data(), buffer.size()) : -1;
    if (bytes < 0) return 0;  // a failed request adds no samples
    MixInto(buffer.data(), bytes, out);
    return bytes;
  };
  // 16501 sectors make 825 full requests and a final one of 1 sector; with 16500 the final request
  // asks for 0 sectors.
  const int requests = extent.sectorCount / kSectorsPerRequest;
  for (int k = 0; k < requests; ++k) {
    int bytes = read(extent.startSector + kSectorsPerRequest * k, kSectorsPerRequest);
    // A cancel is seen only between requests; it skips the final read and finishedGrab.
    if (m_cancel) return;
    emit processGrab(bytes / 4);
  }
  read(extent.startSector + kSectorsPerRequest * requests, extent.sectorCount % kSectorsPerRequest);
  emit finishedGrab();
}

void CDGrabberBackend::ResampleTrack(const QVector<short>& in, QVector<short>& out, int inRate, int outRate) {
  // These connections last only for this call, so the processor's signals from other runs reach
  // nobody.
  connect(&m_processor, &SoundProcessor::startedResample, this, &CDGrabberBackend::startedResample);
  connect(&m_processor, &SoundProcessor::processResample, this, &CDGrabberBackend::processResample);
  connect(&m_processor, &SoundProcessor::finishedResample, this, &CDGrabberBackend::finishedResample);
  m_processor.Resample(in, out, inRate, outRate, kResampleChunk);
  disconnect(&m_processor, nullptr, nullptr, nullptr);
}

void CDGrabberBackend::Cancelled() {
  m_cancel = true;
  // Stop halts a resample that is running, and the flag ends a grab.
  m_processor.Stop();
}

}  // namespace wavesmith
