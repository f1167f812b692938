#pragma once
// A ticket as the service issues it: a Base64 text of "TYPE|Tui|Version|Timestamp|Signature".
// The raw text is what travels back; the decoded fields are read for its age only.
#include <cstdint>
#include <string>

namespace zorvscp {

class SCPTicket {
 public:
  enum Type { kToolsLogin = 0, kCommand = 1, kDataTransfer = 2, kNone = 3 };
  static constexpr int64_t kLifetimeSeconds = 300;

  // Sets the ticket from its text. Fields missing from the decoded text are left empty; an
  // unknown type word keeps the type as it was.
  void Parse(const std::string& text);
  // The fields for the log, one a line; the signature masked.
  std::string Describe() const;

  // 300 - (now - Timestamp); a Timestamp without digits counts as 0.
  int64_t SecondsLeft(int64_t nowSeconds) const;
  bool ValidAt(int64_t nowSeconds) const { return SecondsLeft(nowSeconds) > 0; }

  std::string raw;
  int type = kNone;
  std::string tui;
  std::string version;
  std::string timestamp;
  std::string signature;
};

// The local clock in Unix seconds.
int64_t NowSeconds();

}  // namespace zorvscp
