/*
 * Finds the CD sources, gives each a letter, and reads a drive's table of contents and raw audio
 * through the CdDevice that the drive owns. Sources() decides on each call whether the sources are
 * image files listed in ZORV_CDROM_IMAGES or kernel device nodes parsed from
 * /proc/sys/dev/cdrom/info. ListDrives and Drive::Open both walk that same list, so a letter names
 * the same source in both as long as the list does not change between the calls. ReadToc packs the
 * kernel's entries into the fixed 804-byte layout, and ReadAudio checks a request before the
 * device sees it. While a ScopedReadLog lives, it records every ReadAudio call, rejected ones
 * included.
 */
#include "platform/cdrom/CdRom.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/cdrom/CdDevice.h"

namespace cdrom {

namespace {

constexpr char kFirstLetter = 'D';
constexpr int kLeadOut = CDROM_LEADOUT;

// The log that ReadAudio appends to. Each ScopedReadLog sets it when constructed, and only that
// same log clears it, so the newest live log takes the records. Once the newest log ends, no log
// records anything, even if an older one is still alive.
ScopedReadLog* g_readLog = nullptr;

struct Source {
  char letter;
  std::string path;
  bool image;
};

std::vector<Source> Sources() {
  std::vector<Source> sources;
  std::vector<std::string> paths;
  bool images = false;
  // The variable's presence alone selects image mode. An empty value yields no paths and so no
  // drives, and the kernel's drives are not used as a fallback. Empty segments such as the middle
  // of "a::b" are skipped.
  if (const char* list = std::getenv("ZORV_CDROM_IMAGES")) {
    images = true;
    std::stringstream in(list);
    for (std::string p; std::getline(in, p, ':');)
      if (!p.empty()) paths.push_back(p);
  } else {
    std::ifstream info("/proc/sys/dev/cdrom/info");
    std::stringstream text;
    text << info.rdbuf();
    paths = KernelDriveNodes(text.str());
  }
  char letter = kFirstLetter;
  for (const std::string& p : paths) {
    // Letters run from D through Z, so at most 23 sources get a letter and any further ones are
    // dropped.
    if (letter > 'Z') break;
    sources.push_back({letter++, p, images});
  }
  return sources;
}

std::unique_ptr<CdDevice> OpenSource(const Source& s) {
  return s.image ? OpenImageDevice(s.path) : OpenKernelDevice(s.path);
}

// Gives the decimal number at the end of a node name, or -1 when the name does not end in a digit.
// For example, "sr10" gives 10 and "sr" gives -1.
int NodeNumber(const std::string& name) {
  size_t digits = name.find_last_not_of("0123456789") + 1;
  return digits < name.size() ? std::atoi(name.c_str() + digits) : -1;
}

}  // namespace

std::vector<std::string> KernelDriveNodes(const std::string& infoText) {
  std::vector<std::string> names;
  std::istringstream lines(infoText);
  for (std::string line; std::getline(lines, line);) {
    const std::string key = "drive name:";
    // Only the first line that starts with the key is used. Its words are the node names, and the
    // loop stops after it.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream words(line.substr(key.size()));
    for (std::string w; words >> w;) names.push_back(w);
    break;
  }
  // Sorts by the name without its trailing digits, then by the number those digits form. So sr2
  // comes before sr10, where plain string order would put it after. stable_sort keeps names with
  // equal keys in the file's order.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string pa = a.substr(0, a.find_last_not_of("0123456789") + 1);
    std::string pb = b.substr(0, b.find_last_not_of("0123456789") + 1);
    return pa != pb ? pa < pb : NodeNumber(a) < NodeNumber(b);
  });
  for (std::string& n : names) n = "/dev/" + n;
  return names;
}

std::vector<DriveEntry> ListDrives() {
  std::vector<DriveEntry> drives;
  for (const Source& s : Sources()) {
    DriveEntry e{s.letter, {}};
    // A source that fails to open is still listed, with an empty volume name.
    if (auto device = OpenSource(s)) e.volumeName = device->VolumeLabel();
    drives.push_back(std::move(e));
  }
  return drives;
}

Drive::Drive(std::unique_ptr<CdDevice> device, char letter) : device_(std::move(device)), letter_(letter) {}
Drive::~Drive() = default;

std::unique_ptr<Drive> Drive::Open(char letter) {
  for (const Source& s : Sources()) {
    if (s.letter != letter) continue;
    auto device = OpenSource(s);
    // If the source with this letter cannot be opened, the result is null.
    return device ? std::make_unique<Drive>(std::move(device), letter) : nullptr;
  }
  return nullptr;
}

bool Drive::ReadToc(TocBytes& toc) {
  // Zeroing first leaves every entry slot after the last one written at zero.
  toc.fill(0);
  int drive = device_->DriveStatus();
  // These statuses and errors mean there is no usable disc. Any other non-negative drive status
  // goes on to the disc check.
  if (drive < 0 || drive == CDS_NO_DISC || drive == CDS_TRAY_OPEN || drive == CDS_DRIVE_NOT_READY) return false;
  int disc = device_->DiscStatus();
  if (disc < 0 || disc == CDS_NO_DISC) return false;
  cdrom_tochdr header{};
  if (device_->ReadTocHeader(header) < 0) return false;

  std::vector<int> numbers;
  // Tracks 1..12 give 13 numbers once the lead-out is added. When trk0 is greater than trk1, only
  // the lead-out is read.
  for (int t = header.cdth_trk0; t <= header.cdth_trk1; ++t) numbers.push_back(t);
  numbers.push_back(kLeadOut);
  int held = 0;
  for (int number : numbers) {
    // At most 100 entries are stored, so 99 tracks plus the lead-out just fit. With a wider track
    // range, the lead-out is the entry that is lost.
    if (held == kTocEntries) break;
    cdrom_tocentry e{};
    e.cdte_track = static_cast<uint8_t>(number);
    e.cdte_format = CDROM_MSF;
    if (device_->ReadTocEntry(e) < 0) return false;
    // Entry i starts at byte 4 + 8*i, so the third entry (held 2) fills bytes 20..27.
    uint8_t* out = &toc[4 + 8 * held];
    out[0] = 0;
    out[1] = static_cast<uint8_t>((e.cdte_ctrl & 0x0F) | (e.cdte_adr << 4));  // control low, address type high
    out[2] = static_cast<uint8_t>(number);
    out[3] = 0;
    out[4] = 0;
    out[5] = e.cdte_addr.msf.minute;
    out[6] = e.cdte_addr.msf.second;
    out[7] = e.cdte_addr.msf.frame;
    ++held;
  }
  // The length counts the bytes after the length field: 2 for first and last plus 8 per entry. For
  // example, 13 entries give 106, stored big-endian as 0x00 0x6A.
  int length = 2 + 8 * held;
  toc[0] = static_cast<uint8_t>(length >> 8);
  toc[1] = static_cast<uint8_t>(length);
  toc[2] = header.cdth_trk0;
  toc[3] = header.cdth_trk1;
  return true;
}

int Drive::ReadAudio(int32_t lba, int sectors, uint8_t* buffer, size_t size) {
  // The request is logged before it is checked, so rejected requests appear in the log too.
  if (g_readLog) g_readLog->requests_.push_back({letter_, lba, sectors});
  if (sectors < 0 || sectors > kMaxReadSectors || lba < 0 ||
      size < static_cast<size_t>(sectors) * kRawSectorBytes) {
    errno = EINVAL;
    return -1;
  }
  // The kernel refuses a request for no frames; the drive is not asked.
  if (sectors == 0) return 0;
  cdrom_read_audio request{};
  request.addr.lba = lba;
  request.addr_format = CDROM_LBA;
  request.nframes = sectors;
  request.buf = buffer;
  if (device_->ReadAudio(request) < 0) return -1;
  // A successful device read counts as the whole request, so the full byte count is returned.
  return sectors * kRawSectorBytes;
}

// Registers this log as the one ReadAudio appends to, replacing any earlier one.
ScopedReadLog::ScopedReadLog() { g_readLog = this; }
ScopedReadLog::~ScopedReadLog() {
  if (g_readLog == this) g_readLog = nullptr;
}

}  // namespace cdrom
