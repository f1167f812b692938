// The main window's part of the history page: what its two lists reach of it.
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "client/lessons/pages/Frame5.h"
#include "client/shell/FormZORV.h"
#include "platform/vcl/Dialogs.h"

namespace {
// The window's file-open dialog of the file sending; owned by the window.
vcl::TTntOpenDialog* OpenDialog = nullptr;
}  // namespace

// This fills the shared history context and creates the file-open dialog owned by this window.
// ClearHistoryPagesContext undoes both.
void TFormZORV::WireHistoryPages() {
  THistoryPagesContext& c = HistoryPagesContext();
  c.HistoryQTools = [this] { return HistoryQTools.get(); };
  c.HistoryTools = [this] { return HistoryTools.get(); };
  c.Question = [this](const AnsiString& key, int defaultButton) {
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  // Index 4 is the fifth main button. ZORVButtonClick maps it to case 5, the dictionary page.
  c.ClickDictionaryButton = [this] { ZORVButtons[4]->Click(); };
  c.SetDictionarySearch = [](const WideString& text) {
    if (Frame5) Frame5->TNTEditSearch->SetText(text);
  };
  c.PartnerCount = [this] { return static_cast<int32_t>(PartnerCount); };
  // An index that is negative or not below Partners.size() yields a default-constructed record.
  // The bounds check uses the vector's size, not PartnerCount.
  c.Partner = [this](int32_t index) {
    THistoryPartner p;
    if (index < 0 || static_cast<size_t>(index) >= Partners.size()) return p;
    const TPartner& e = Partners[static_cast<size_t>(index)];
    p.Id = e.Id;
    p.UserName = e.UserName;
    p.FullName = e.Name;
    p.Comment = e.Comment;
    p.Kind = e.CommType;
    p.Online = e.Reachable;
    p.LastTime = e.LastSeen;
    p.PingAge = e.PingAge;
    return p;
  };
  c.VoiceComm = [this] { return VoiceComm.get(); };
  OpenDialog = vcl::New<vcl::TTntOpenDialog>(this);
  OpenDialog->SetName("TntOpenDialog");
  OpenDialog->SetFilter(u"All files (*.*)|*.*");
  // The lambda reads the file-scope pointer at each call, so it returns null after
  // ClearHistoryPagesContext.
  c.OpenDialog = [] { return OpenDialog; };
}

void TFormZORV::ClearHistoryPagesContext() {
  HistoryPagesContext() = THistoryPagesContext{};
  // The pointer is nulled after freeing, so a second clear frees nothing twice.
  if (OpenDialog) OpenDialog->Free();
  OpenDialog = nullptr;
}
