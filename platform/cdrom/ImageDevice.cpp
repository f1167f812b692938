// A disc-image file as a drive (layout: docs/formats.md): the table of contents and label from the
// file's head, the sectors' PCM read from the file on demand, silence where the file holds none,
// and failing reads on the sectors it names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "platform/cdrom/CdDevice.h"
#include "platform/cdrom/CdRom.h"

namespace cdrom {

namespace {

// The first eight bytes of the image file must equal this sequence, or Load treats the file as no
// disc.
constexpr char kMagic[8] = {'Z', 'O', 'R', 'V', 'C', 'D', 'I', 'M'};
// The control bit that marks a data track. DiscStatus counts the tracks that have it.
constexpr uint8_t kDataTrackControl = 0x04;

struct ImageEntry {
  uint8_t track;
  uint8_t control;
  int32_t lba;
};

class Reader {
 public:
  explicit Reader(std::ifstream& in) : in_(in) {}
  bool Bytes(void* p, size_t n) { return static_cast<bool>(in_.read(static_cast<char*>(p), n)); }
  // Reads a little-endian unsigned integer of 1 to 4 bytes; for example, 0x34 0x12 at width 2
  // gives 0x1234. After one failed read, ok_ stays false, later calls read nothing and return 0,
  // and Load checks ok() once near the end.
  uint32_t U(int width) {
    uint8_t b[4] = {};
    ok_ = ok_ && Bytes(b, width);
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U(4)); }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::streamoff tell() { return in_.tellg(); }

 private:
  std::ifstream& in_;
  bool ok_ = true;
};

class ImageDevice : public CdDevice {
 public:
  // The object exists even when the file is missing or malformed, and then acts as a drive without
  // a disc.
  explicit ImageDevice(const std::string& path) { disc_ = Load(path); }
  ~ImageDevice() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int DriveStatus() override { return disc_ ? CDS_DISC_OK : CDS_NO_DISC; }

  // Lead-out entries are not tracks. An image with no track entries has data equal to 0 and so
  // reports audio.
  int DiscStatus() override {
    if (!disc_) return CDS_NO_DISC;
    int data = 0, tracks = 0;
    for (const ImageEntry& e : entries_) {
      if (e.track == CDROM_LEADOUT) continue;
      ++tracks;
      if (e.control & kDataTrackControl) ++data;
    }
    return data == 0 ? CDS_AUDIO : data == tracks ? CDS_DATA_1 : CDS_MIXED;
  }

  // The first and last track numbers come from the file's header as stored, not from the entries.
  int ReadTocHeader(cdrom_tochdr& header) override {
    if (!disc_) return Fail(ENOMEDIUM);
    header.cdth_trk0 = first_;
    header.cdth_trk1 = last_;
    return 0;
  }

  int ReadTocEntry(cdrom_tocentry& entry) override {
    if (!disc_) return Fail(ENOMEDIUM);
    for (const ImageEntry& e : entries_) {
      if (e.track != entry.cdte_track) continue;
      entry.cdte_adr = 1;
      entry.cdte_ctrl = e.control & 0x0F;
      entry.cdte_datamode = 0;
      if (entry.cdte_format == CDROM_MSF) {
        // MSF counts include the 150-frame offset. For example, lba 4500 becomes 4650 frames,
        // which is minute 1, second 62 % 60 = 2, frame 0.
        int frames = e.lba + CD_MSF_OFFSET;
        entry.cdte_addr.msf.minute = static_cast<uint8_t>(frames / (CD_SECS * CD_FRAMES));
        entry.cdte_addr.msf.second = static_cast<uint8_t>(frames / CD_FRAMES % CD_SECS);
        entry.cdte_addr.msf.frame = static_cast<uint8_t>(frames % CD_FRAMES);
      } else if (entry.cdte_format == CDROM_LBA) {
        entry.cdte_addr.lba = e.lba;
      } else {
        return Fail(EINVAL);
      }
      return 0;
    }
    // A track number with no entry in the image, including a lead-out the file lacks, fails with
    // EIO.
    return Fail(EIO);
  }

  int ReadAudio(cdrom_read_audio& request) override {
    if (!disc_) return Fail(ENOMEDIUM);
    // A single request may read at most 75 frames (CD_FRAMES) and must be addressed by LBA.
    if (request.addr_format != CDROM_LBA || request.nframes <= 0 || request.nframes > CD_FRAMES)
      return Fail(EINVAL);
    int64_t first = request.addr.lba, end = first + request.nframes;
    // A read that goes past the lead-out fails. An image without a lead-out entry has no upper
    // bound.
    if (first < 0 || (leadOut_ >= 0 && end > leadOut_)) return Fail(EIO);
    // lower_bound finds the smallest failing sector at or after first; if it lies before end, the
    // range hits it. For example, with failing sector 105, a read of 10 from 100 (end 110) fails.
    auto failing = failing_.lower_bound(static_cast<int32_t>(first));
    if (failing != failing_.end() && *failing < end) return Fail(EIO);
    for (int64_t s = first; s < end; ++s) {
      uint8_t* out = request.buf + (s - first) * kRawSectorBytes;
      // Sectors inside the stored PCM range are read at pcmOffset_ + (s - pcmFirst_) * 2352.
      // Sectors outside it come back as silence.
      if (s >= pcmFirst_ && s < pcmFirst_ + pcmCount_) {
        off_t at = pcmOffset_ + static_cast<off_t>(s - pcmFirst_) * kRawSectorBytes;
        if (::pread(fd_, out, kRawSectorBytes, at) != kRawSectorBytes) return Fail(EIO);
      } else {
        std::memset(out, 0, kRawSectorBytes);
      }
    }
    return 0;
  }

  std::string VolumeLabel() override { return disc_ ? label_ : std::string(); }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }

  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Reader r(in);
    char magic[8];
    if (!r.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
    // The flag must be exactly 1 for a disc. The whole header is still parsed either way.
    bool disc = r.U(1) == 1;
    first_ = static_cast<uint8_t>(r.U(1));
    last_ = static_cast<uint8_t>(r.U(1));
    label_.resize(r.U(1));
    // The label length is a single byte, so a label holds at most 255 bytes.
    if (!label_.empty() && !r.Bytes(label_.data(), label_.size())) r.fail();
    uint32_t count = r.U(2);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
      ImageEntry e{static_cast<uint8_t>(r.U(1)), static_cast<uint8_t>(r.U(1)), r.I32()};
      if (e.lba < 0) r.fail();
      // If the file has several lead-out entries, the last one read sets the bound.
      if (e.track == CDROM_LEADOUT) leadOut_ = e.lba;
      entries_.push_back(e);
    }
    uint32_t failing = r.U(4);
    for (uint32_t i = 0; i < failing && r.ok(); ++i) failing_.insert(r.I32());
    pcmFirst_ = r.I32();
    pcmCount_ = r.U(4);
    if (!r.ok()) return false;
    // The PCM data starts right after the header. The file is then opened again as a descriptor so
    // that ReadAudio can pread from that offset.
    pcmOffset_ = r.tell();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A well-formed image whose flag says no disc still keeps its descriptor but reports no disc.
    return fd_ >= 0 && disc;
  }

  bool disc_ = false;
  uint8_t first_ = 0, last_ = 0;
  std::string label_;
  std::vector<ImageEntry> entries_;
  int32_t leadOut_ = -1;
  std::set<int32_t> failing_;
  int64_t pcmFirst_ = 0, pcmCount_ = 0;
  off_t pcmOffset_ = 0;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<CdDevice> OpenImageDevice(const std::string& path) { return std::make_unique<ImageDevice>(path); }

}  // namespace cdrom
