#pragma once
// The engines' test device: ALSA's null PCM under its file plugin, defined as "zorvtest" in the
// test's own ~/.asoundrc (HOME lies in the test's folder), with playback written to `out` and
// capture read from `in` (raw samples; empty at first, which reads as silence), and made the
// program's device setting while the object lives.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/WaveDevice.h"
#include "support/TempDir.h"

namespace testsupport {

class ScopedAlsaTestDevice {
 public:
  ScopedAlsaTestDevice(const std::filesystem::path& in, const std::filesystem::path& out)
      : oldName_(media::AlsaDeviceName()) {
    WriteFileBytes(std::filesystem::path(std::getenv("HOME")) / ".asoundrc",
                   "pcm.zorvtest {\n type file\n slave.pcm \"null\"\n file \"" + out.string() + "\"\n infile \"" +
                       in.string() + "\"\n format \"raw\"\n}\n");
    WriteFileBytes(in, "");
    media::SetAlsaDeviceName("zorvtest");
  }
  ~ScopedAlsaTestDevice() { media::SetAlsaDeviceName(oldName_); }
  ScopedAlsaTestDevice(const ScopedAlsaTestDevice&) = delete;
  ScopedAlsaTestDevice& operator=(const ScopedAlsaTestDevice&) = delete;

 private:
  std::string oldName_;
};

}  // namespace testsupport
