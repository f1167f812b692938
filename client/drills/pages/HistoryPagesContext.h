#pragma once
// THistoryPagesContext: what the history page and its two lists need of the main window, filled by
// the shell and read at every call (the stores change at login). Tests replace single members.
//
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

class THistoryQTools;
class THistoryTools;
class TVoiceComm;
namespace vcl {
class TTntOpenDialog;
}

// One entry of the main window's partner table.
struct THistoryPartner {
  int32_t Id = 0;
  AnsiString UserName;
  WideString FullName;
  WideString Comment;
  int32_t Kind = 0;
  bool Online = false;
  TDateTime LastTime = 0;
  int32_t PingAge = 0;
};

struct THistoryPagesContext {
  std::function<THistoryQTools*()> HistoryQTools;
  std::function<THistoryTools*()> HistoryTools;
  // TMsgTools::Question: 1 Yes, 2 No.
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // Clicks the main button "Szótár", which opens the dictionary page with an empty search.
  std::function<void()> ClickDictionaryButton;
  // Sets the dictionary page's search text (its delayed search follows, as typing does).
  std::function<void(const WideString& text)> SetDictionarySearch;
  // The partner table: its count and an entry.
  std::function<int32_t()> PartnerCount;
  std::function<THistoryPartner(int32_t index)> Partner;
  std::function<TVoiceComm*()> VoiceComm;
  // The main window's file-open dialog.
  std::function<vcl::TTntOpenDialog*()> OpenDialog;
};
THistoryPagesContext& HistoryPagesContext();

// The two history stores through the context; null when the window gave none.
inline THistoryQTools* LearningStore() {
  const auto& get = HistoryPagesContext().HistoryQTools;
  return get ? get() : nullptr;
}
inline THistoryTools* ConversationStore() {
  const auto& get = HistoryPagesContext().HistoryTools;
  return get ? get() : nullptr;
}
