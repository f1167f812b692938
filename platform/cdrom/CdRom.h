#pragma once
// CD drives as the audio editor uses them: the list of drives with a letter each, and on an open
// drive the table of contents in the 804-byte layout of the Windows CD-ROM driver's table and raw
// audio reads of up to 20 sectors. One code path over the Linux CD-ROM requests (CdDevice.h) for
// the kernel's drives and the disc-image files alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cdrom {

class CdDevice;

constexpr int kRawSectorBytes = 2352;  // 588 stereo frames of 16-bit samples
constexpr int kMaxReadSectors = 20;
constexpr int kTocBytes = 804;         // length (2, big-endian), first, last, 100 entries of 8 bytes
constexpr int kTocEntries = 100;
using TocBytes = std::array<uint8_t, kTocBytes>;

struct DriveEntry {
  char letter = 0;
  std::string volumeName;  // UTF-8; empty without a disc or label
};

// Where the drives come from: the image files listed in ZORV_CDROM_IMAGES (paths separated by
// ':'; when the variable is set, even empty, no kernel drive is used), else the kernel's CD drives.
// Drives are lettered from 'D' in device order.
std::vector<DriveEntry> ListDrives();

// The kernel drives' device nodes named on the "drive name:" line of /proc/sys/dev/cdrom/info
// (which lists the newest first), in device order: sr0, sr1, ..., sr10.
std::vector<std::string> KernelDriveNodes(const std::string& infoText);

class Drive {
 public:
  explicit Drive(std::unique_ptr<CdDevice> device, char letter = 0);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // The drive with this letter, or null when there is none or it cannot be opened.
  static std::unique_ptr<Drive> Open(char letter);

  // Fills toc from the drive's table of contents: tracks first..last, then the lead-out, in MSF,
  // as many as the 100 entries hold. False without a readable disc.
  bool ReadToc(TocBytes& toc);
  // Reads sectors (0..20) raw audio sectors from logical sector lba into buffer; gives the bytes
  // read or -1. A request for no sectors reads nothing and gives 0.
  int ReadAudio(int32_t lba, int sectors, uint8_t* buffer, size_t size);

 private:
  std::unique_ptr<CdDevice> device_;
  char letter_;
};

// Records the raw reads asked of every drive while it lives (tests).
struct ReadRequest {
  char letter;
  int32_t lba;
  int sectors;
  bool operator==(const ReadRequest&) const = default;
};
class ScopedReadLog {
 public:
  ScopedReadLog();
  ~ScopedReadLog();
  ScopedReadLog(const ScopedReadLog&) = delete;
  ScopedReadLog& operator=(const ScopedReadLog&) = delete;
  const std::vector<ReadRequest>& requests() const { return requests_; }
  void clear() { requests_.clear(); }

 private:
  friend class Drive;
  std::vector<ReadRequest> requests_;
};

}  // namespace cdrom
