/*
 * Decodes service tickets and judges their age. Parse keeps the raw text and splits the
 * Base64-decoded text into five fields. SecondsLeft measures the Timestamp field against a time in
 * seconds, such as the one NowSeconds gives.
 */
#include "scp/SCPTicket.h"

#include <climits>

#include "platform/vcl/Clock.h"
#include "scp/qz/CryptoWrapper.h"
#include "scp/qz/SCPLog.h"

namespace zorvscp {

namespace {

// Leading decimal digits after optional blanks and sign; saturates instead of overflowing.
int64_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Stops before v * 10 + 9 could pass INT64_MAX; a longer run of digits gives a quarter of the
    // range, with its sign.
    if (v > (INT64_MAX - 9) / 10) return negative ? INT64_MIN / 4 : INT64_MAX / 4;
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

}  // namespace

int64_t NowSeconds() {
  int64_t ms = vcl::GetClock().WallMs();
  // Rounds toward minus infinity: 1500 ms gives 1, and -1500 ms gives -2.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void SCPTicket::Parse(const std::string& text) {
  // raw is kept even when decoding fails; every field is then left empty and type keeps its old
  // value.
  raw = text;
  std::string decoded = qz::CryptoWrapper::Base64DecodeText(text);
  std::string fields[5];
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    size_t bar = decoded.find('|', start);
    // Anything from a sixth "|" onward is dropped from the fifth field.
    fields[i] = decoded.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) {
      start = std::string::npos;
      break;
    }
    start = bar + 1;
  }
  if (fields[0] == "CMD")
    type = kCommand;
  else if (fields[0] == "TOOLS-LOGIN")
    type = kToolsLogin;
  else if (fields[0] == "DATA-TRANSF")
    type = kDataTransfer;
  tui = fields[1];
  version = fields[2];
  timestamp = fields[3];
  signature = fields[4];
}

std::string SCPTicket::Describe() const {
  std::string out;
  out += "------------------------\n";
  out += "TicketType: " + std::to_string(type) + "\n";
  out += "Tui: " + tui + "\n";
  out += "Version: " + version + "\n";
  out += "Timestamp: " + timestamp + "\n";
  out += std::string("Signature: ") + qz::SCPLog::kMask + "\n";
  out += "------------------------\n";
  return out;
}

int64_t SCPTicket::SecondsLeft(int64_t nowSeconds) const {
  // A time stamp so far from now that the difference does not fit is damaged: the ticket counts
  // as expired, so that a new login replaces it.
  int64_t age, left;
  // Example: now 1000 and Timestamp "900" give an age of 100 and 200 seconds left. Timestamp "abc"
  // reads as 0, so 300 minus now is left.
  if (__builtin_sub_overflow(nowSeconds, LeadingNumber(timestamp), &age) ||
      __builtin_sub_overflow(kLifetimeSeconds, age, &left))
    return -1;
  return left;
}

}  // namespace zorvscp
