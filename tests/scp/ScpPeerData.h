/*
 * Each field is one resource, and Write lays them out in a fixed tree of paths under the folder,
 * one file per field. The credential and ticket lists are newline-ended lines, with name and
 * password joined by a colon.
 */
#pragma once
// The data a test peer serves, written into the test's own folder: each test compares what the
// library hands back with the bytes written here.
#include <filesystem>
#include <fstream>
#include <string>

namespace scptest {

inline constexpr const char* kUser = "anna";
inline constexpr const char* kPassword = "titok-1";

struct PeerData {
  std::string version = "zorvscp test service 7.3";
  std::string testList = "<tests><test><id>5</id><name>A|B;C:D</name></test></tests>";
  std::string test5 = "<test><id>5</id><item><itemtype>wordtest</itemtype><done>0</done></item></test>";
  std::string redo5 = "<test><id>5</id><item><itemtype>grammar</itemtype></item></test>";
  // Lengths are given because these literals hold NUL bytes, where a constructor from the char
  // pointer alone would stop.
  std::string exercise9 = std::string("ex\0er\0cise\xff|9", 14);
  std::string sound = std::string("ID3\x03\0\0\0\0\0\0\xff\xfb\x90\x64|;:", 18);
  std::string picture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::string portalUser = "portal.anna";
  std::string portalPassword = "p0rtal";
  std::string regTicket = "REG-42";

  static void Put(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    // Missing parent folders are created and the file truncated, so a second Write replaces the
    // first.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  void Write(const std::filesystem::path& dir) const {
    // Only the line-based files get a trailing newline; the rest are written exactly as held.
    Put(dir / "version.txt", version + "\n");
    Put(dir / "testlist.xml", testList);
    Put(dir / "tests" / "5.xml", test5);
    Put(dir / "redo" / "5.xml", redo5);
    Put(dir / "exercises" / "9", exercise9);
    Put(dir / "binary" / "wordtest" / "77.mp3", sound);
    Put(dir / "media" / "301.img", picture);
    Put(dir / "morb_users.txt", portalUser + ":" + portalPassword + "\n");
    Put(dir / "regtickets.txt", regTicket + "\n");
    Put(dir / "users.txt", std::string(kUser) + ":" + kPassword + "\n");
  }
};

}  // namespace scptest
