// A kernel CD drive: each request is one ioctl on the device node.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/cdrom/CdDevice.h"

namespace cdrom {

namespace {

constexpr int kDataSectorBytes = 2048;
constexpr int kVolumeDescriptorSector = 16;  // ISO 9660's primary volume descriptor

class KernelDevice : public CdDevice {
 public:
  explicit KernelDevice(int fd) : fd_(fd) {}
  ~KernelDevice() override { ::close(fd_); }

  int DriveStatus() override { return ::ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT); }
  int DiscStatus() override { return ::ioctl(fd_, CDROM_DISC_STATUS); }
  int ReadTocHeader(cdrom_tochdr& header) override { return ::ioctl(fd_, CDROMREADTOCHDR, &header); }
  int ReadTocEntry(cdrom_tocentry& entry) override { return ::ioctl(fd_, CDROMREADTOCENTRY, &entry); }
  int ReadAudio(cdrom_read_audio& request) override { return ::ioctl(fd_, CDROMREADAUDIO, &request); }

  // The label of a disc with a data track is its ISO 9660 volume identifier; an audio disc has none.
  std::string VolumeLabel() override {
    if (DriveStatus() != CDS_DISC_OK) return {};
    int disc = DiscStatus();
    if (disc != CDS_DATA_1 && disc != CDS_DATA_2 && disc != CDS_XA_2_1 && disc != CDS_XA_2_2 && disc != CDS_MIXED)
      return {};
    unsigned char pvd[kDataSectorBytes];
    if (::pread(fd_, pvd, sizeof pvd, off_t{kVolumeDescriptorSector} * kDataSectorBytes) != kDataSectorBytes)
      return {};
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return {};
    std::string label(reinterpret_cast<const char*>(pvd + 40), 32);
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<CdDevice> OpenKernelDevice(const std::string& node) {
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<KernelDevice>(fd);
}

}  // namespace cdrom
