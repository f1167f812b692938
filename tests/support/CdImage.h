#pragma once
// Disc images for the CD drive stand-in (byte layout: docs/formats.md, "CD disc image"), written
// here from that layout, and the setting that makes them the computer's CD drives.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct CdImage {
  static constexpr int kSectorBytes = 2352;
  static constexpr int kFramesPerSector = 588;

  std::vector<int32_t> trackSectors;  // each track's length in sectors (75 a second)
  int firstTrack = 1;                 // the number of the first track
  int32_t firstSector = 0;            // logical sector of track 1 (0: right after the 2 s lead-in)
  std::string label;                  // volume label, UTF-8 (at most 255 bytes)
  bool noDisc = false;
  std::vector<int32_t> failingSectors;
  std::vector<int> dataTracks;        // numbers of the tracks marked as data
  int32_t pcmFirstSector = 0;         // where pcm begins; sectors without pcm read as silence
  std::string pcm;                    // raw stereo 16-bit little-endian, padded to whole sectors

  static int32_t Sectors(int minutes, int seconds) { return (minutes * 60 + seconds) * 75; }

  // Stereo frames (left, right) as the drive delivers them.
  static std::string Frames(const std::vector<std::pair<int16_t, int16_t>>& frames) {
    std::string bytes;
    for (auto [l, r] : frames)
      for (int16_t v : {l, r}) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
      }
    return bytes;
  }

  // Logical sector where track number t (from 1) starts.
  int32_t TrackStart(int t) const {
    int32_t s = firstSector;
    for (int i = 1; i < t; ++i) s += trackSectors[i - 1];
    return s;
  }

  void Write(const std::filesystem::path& path) const {
    std::string b = "ZORVCDIM";
    auto u = [&b](uint32_t v, int width) {
      for (int i = 0; i < width; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    int count = static_cast<int>(trackSectors.size());
    u(noDisc ? 0 : 1, 1);
    u(static_cast<uint32_t>(firstTrack), 1);
    u(static_cast<uint32_t>(firstTrack + count - 1), 1);
    if (label.size() > 255) throw std::invalid_argument("label too long");
    u(static_cast<uint32_t>(label.size()), 1);
    b += label;
    u(count + 1, 2);
    for (int t = 1; t <= count + 1; ++t) {
      bool data = false;
      for (int d : dataTracks) data = data || d == t;
      u(t <= count ? static_cast<uint32_t>(firstTrack + t - 1) : 0xAA, 1);
      u(data ? 4 : 0, 1);
      u(static_cast<uint32_t>(TrackStart(t)), 4);
    }
    u(static_cast<uint32_t>(failingSectors.size()), 4);
    for (int32_t s : failingSectors) u(static_cast<uint32_t>(s), 4);
    std::string padded = pcm;
    padded.resize((pcm.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes, '\0');
    u(static_cast<uint32_t>(pcmFirstSector), 4);
    u(static_cast<uint32_t>(padded.size() / kSectorBytes), 4);
    b += padded;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
  }
};

// Makes the listed image files the CD drives (lettered from D) while it lives.
class ScopedCdDrives {
 public:
  explicit ScopedCdDrives(const std::vector<std::filesystem::path>& images) {
    if (const char* old = std::getenv(kVariable)) old_ = old;
    std::string list;
    for (const auto& p : images) list += (list.empty() ? "" : ":") + p.string();
    setenv(kVariable, list.c_str(), 1);
  }
  ~ScopedCdDrives() {
    if (old_)
      setenv(kVariable, old_->c_str(), 1);
    else
      unsetenv(kVariable);
  }
  ScopedCdDrives(const ScopedCdDrives&) = delete;
  ScopedCdDrives& operator=(const ScopedCdDrives&) = delete;

 private:
  static constexpr const char* kVariable = "ZORV_CDROM_IMAGES";
  std::optional<std::string> old_;
};

}  // namespace testsupport
