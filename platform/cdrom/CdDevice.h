#pragma once
// The one small interface below the CD layer: a drive answers the CD-ROM requests the layer makes,
// one member per ioctl, with the kernel's own records. The kernel's drives answer them through
// ioctl; a disc-image file answers them from the file, so that everything above runs unchanged in
// tests and on a machine without a drive.
#include <linux/cdrom.h>

#include <memory>
#include <string>

namespace cdrom {

class CdDevice {
 public:
  virtual ~CdDevice() = default;
  // Each answers as ioctl does: a value >= 0, or -1 with errno set.
  virtual int DriveStatus() = 0;                         // CDROM_DRIVE_STATUS (CDSL_CURRENT): CDS_*
  virtual int DiscStatus() = 0;                          // CDROM_DISC_STATUS: CDS_AUDIO, CDS_NO_DISC, ...
  virtual int ReadTocHeader(cdrom_tochdr& header) = 0;   // CDROMREADTOCHDR
  virtual int ReadTocEntry(cdrom_tocentry& entry) = 0;   // CDROMREADTOCENTRY
  virtual int ReadAudio(cdrom_read_audio& request) = 0;  // CDROMREADAUDIO
  // The disc's volume label, empty when the drive has no disc or the disc no label.
  virtual std::string VolumeLabel() = 0;
};

// A device node of a kernel drive, opened read-only and non-blocking (so that an empty drive opens
// too); null when it cannot be opened.
std::unique_ptr<CdDevice> OpenKernelDevice(const std::string& node);

// A disc-image file (layout: docs/formats.md). A file that is missing or not an image is a drive
// without a disc.
std::unique_ptr<CdDevice> OpenImageDevice(const std::string& path);

}  // namespace cdrom
