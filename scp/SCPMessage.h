#pragma once
// Building the "|"-joined texts of the server-command protocol, and the record of what was
// exchanged. The builder only concatenates: it escapes nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "scp/qz/HTTPSocket.h"
#include "scp/qz/StringUtils.h"

namespace zorvscp {

class SCPMessage {
 public:
  explicit SCPMessage(char separator = '|') : separator_(separator) {}

  // Each part is preceded by the separator unless the text is still empty.
  SCPMessage& Append(std::string_view text);
  SCPMessage& AppendInt(int64_t value);
  // name ":" value pairs joined by ";" in list order; an empty list adds an empty part.
  SCPMessage& AppendFields(const qz::HTTPFieldList& fields);
  SCPMessage& AppendBytes(const void* data, size_t length);
  SCPMessage& AppendBytes(const qz::Bytes& bytes) { return AppendBytes(bytes.data(), bytes.size()); }
  // The 16 IV bytes, "[/IV]", then the ciphertext, as one raw part.
  SCPMessage& AppendCipherIV(const qz::Bytes& iv, const qz::Bytes& cipher);

  const std::string& Text() const { return text_; }

 private:
  void Separate();

  std::string text_;
  char separator_;
};

// One request or reply as the history keeps it: the first two fields and everything after them.
struct SCPExchange {
  std::string word;
  std::string second;
  std::string rest;
  int request = 1;

  // The first 8192 bytes of the text split at its first two "|"; missing fields stay empty.
  static SCPExchange FromText(std::string_view text, int requestFlag);
};

// Only the word of the last entry is ever read, so only the last entry is kept: the session
// lives for days of renewals and must not grow with them.
class SCPHistory {
 public:
  void Append(SCPExchange e) { last_ = std::move(e); }
  const SCPExchange& Last() const { return last_; }

 private:
  SCPExchange last_{};
};

}  // namespace zorvscp
