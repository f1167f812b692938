#pragma once
// A driver process's home: the folders the core library writes to, and ALSA's test device
// "zorvtest", which records the bytes of in.raw and plays into a file.
#include <filesystem>
#include <map>
#include <string>

#include "support/TempDir.h"

namespace coretest {

// Prepares home with recorded as the sound the device records; played is the file the device
// plays into. Returns the driver's environment for that home.
inline std::map<std::string, std::string> PrepareDriverHome(const std::filesystem::path& home,
                                                            const std::string& recorded,
                                                            const std::string& played) {
  std::filesystem::create_directories(home / "allusers" / "Application Data" / "ZORV");
  std::filesystem::create_directories(home / "data");
  testsupport::WriteFileBytes(home / "in.raw", recorded);
  testsupport::WriteFileBytes(
      home / ".asoundrc",
      "pcm.zorvtest {\n type asym\n playback.pcm \"zorvplay\"\n capture.pcm \"zorvcap\"\n}\n"
      "pcm.zorvplay {\n type file\n slave.pcm \"null\"\n file \"" + played + "\"\n format \"raw\"\n}\n"
      "pcm.zorvcap {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" +
          (home / "in.raw").string() + "\"\n format \"raw\"\n}\n");
  return {{"HOME", home.string()},
          {"ZORV_ALLUSERSPROFILE", (home / "allusers").string()},
          {"ZORV_ALSA_DEVICE", "zorvtest"}};
}

}  // namespace coretest
