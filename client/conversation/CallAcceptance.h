#pragma once
// Whether an incoming call or file offer from a user may reach the learner: not blocked, calls
// not switched off, and a partner when only partners may call. Calls are further taken only in
// the select and chat modes (no call or ring under way).
#include <algorithm>
#include <cstdint>

#include "client/conversation/VoiceComm.h"
#include "platform/vcl/Strings.h"

template <typename Table>
bool TableHoldsId(const Table& table, int count, int32_t id) {
  const int n = std::min<int>(count, static_cast<int>(table.size()));
  return std::any_of(table.begin(), table.begin() + n, [id](const auto& row) { return row.Id == id; });
}

template <typename Table>
bool AcceptsFromUser(const Table& partners, int partnerCount, const Table& blocked, int blockedCount,
                     int32_t callEnable, int32_t id) {
  if (TableHoldsId(blocked, blockedCount, id)) return false;
  if (callEnable == TVoiceComm::CALLDISABLE) return false;
  if (callEnable == TVoiceComm::CALLENABLE_PARTNER && !TableHoldsId(partners, partnerCount, id)) return false;
  return true;
}

inline bool ModeTakesCalls(int32_t mode) { return mode == TVoiceComm::MODE_SELECT || mode == TVoiceComm::MODE_CHAT; }

// "<user name>#<UTF-8 full name>" as the core gives a caller or sender: split at the first "#";
// without one the whole text is the user name and the full name is empty.
inline void SplitSenderText(const AnsiString& text, AnsiString& nick, WideString& fullName) {
  const size_t hash = text.find('#');
  nick = hash == AnsiString::npos ? text : text.substr(0, hash);
  fullName = hash == AnsiString::npos ? WideString() : vcl::Utf8ToWide(std::string_view(text).substr(hash + 1));
}
