/*
 * Builds protocol texts part by part and splits texts back into history records. Each Append
 * variant adds one separator-led part to text_, and FromText keeps the first two fields and the
 * rest. Parts are joined exactly as given, so a part that holds the separator splits apart when
 * read back.
 */
#include "scp/SCPMessage.h"

namespace zorvscp {

void SCPMessage::Separate() {
  if (!text_.empty()) text_.push_back(separator_);
}

SCPMessage& SCPMessage::Append(std::string_view text) {
  Separate();
  text_.append(text);
  return *this;
}

SCPMessage& SCPMessage::AppendInt(int64_t value) { return Append(std::to_string(value)); }

SCPMessage& SCPMessage::AppendFields(const qz::HTTPFieldList& fields) {
  std::string part;
  for (int i = 0; i < fields.Count(); ++i) {
    if (i) part.push_back(';');
    part += fields.Format(i, ":");
  }
  return Append(part);
}

SCPMessage& SCPMessage::AppendBytes(const void* data, size_t length) {
  Separate();
  if (length) text_.append(static_cast<const char*>(data), length);
  return *this;
}

SCPMessage& SCPMessage::AppendCipherIV(const qz::Bytes& iv, const qz::Bytes& cipher) {
  // The binary IV and the ciphertext go in as one part, so a reader finds the ciphertext 21 bytes
  // in: 16 IV bytes, then the five-byte marker.
  std::string part(iv.begin(), iv.end());
  part += "[/IV]";
  part.append(cipher.begin(), cipher.end());
  return AppendBytes(part.data(), part.size());
}

SCPExchange SCPExchange::FromText(std::string_view text, int requestFlag) {
  constexpr size_t kKept = 8192;
  std::string_view t = text.substr(0, kKept);
  SCPExchange e;
  e.request = requestFlag;
  // Example: "CMD|x|1|2" gives word "CMD", second "x" and rest "1|2"; with no "|" the whole text
  // becomes the word.
  auto p1 = t.find('|');
  e.word = std::string(t.substr(0, p1));
  if (p1 == std::string_view::npos) return e;
  auto p2 = t.find('|', p1 + 1);
  e.second = std::string(t.substr(p1 + 1, p2 == std::string_view::npos ? std::string_view::npos : p2 - p1 - 1));
  if (p2 != std::string_view::npos) e.rest = std::string(t.substr(p2 + 1));
  return e;
}

}  // namespace zorvscp
