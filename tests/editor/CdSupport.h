#pragma once
// What the chooser and start-window tests share for CD loads: disc images whose tracks each hold
// one constant level (so a loaded wave tells which track it came from), and how many descriptors
// of this process hold a file open (an open drive holds its image).
#include <dirent.h>
#include <unistd.h>

#include <QVector>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/CdImage.h"

namespace editortest {

// Track t (from 1) holds the stereo frame (t × 1000, t × 1000) throughout.
inline short TrackLevel(int t) { return static_cast<short>(t * 1000); }

inline std::filesystem::path WriteLevelDisc(const std::filesystem::path& path, const std::vector<int>& seconds,
                                            const std::string& label) {
  testsupport::CdImage image;
  image.label = label;
  std::vector<std::pair<int16_t, int16_t>> frames;
  for (size_t i = 0; i < seconds.size(); ++i) {
    image.trackSectors.push_back(testsupport::CdImage::Sectors(0, seconds[i]));
    const short v = TrackLevel(static_cast<int>(i) + 1);
    frames.insert(frames.end(), static_cast<size_t>(seconds[i]) * 44100, {v, v});
  }
  image.pcm = testsupport::CdImage::Frames(frames);
  image.Write(path);
  return path;
}

// The mono level a track's frames mix to.
inline int MixedLevel(int t) { return 2 * (TrackLevel(t) * 100 / 128); }

// The mean of the middle half (the resampler's edges left out).
inline double MiddleMean(const QVector<short>& s) {
  if (s.size() < 4) return 0;
  double sum = 0;
  for (int i = s.size() / 4; i < 3 * s.size() / 4; ++i) sum += s[i];
  return sum / (s.size() / 2);
}

inline int OpenDescriptors(const std::filesystem::path& file) {
  int count = 0;
  const std::string target = std::filesystem::canonical(file).string();
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string() == target) ++count;
  }
  return count;
}

}  // namespace editortest
