// TChatTools: the rendering members, over the window framework's rich edit and list view.
#include <algorithm>
#include <cmath>

#include "client/conversation/ChatTools.h"
#include "client/drills/history/HistoryTools.h"
#include "platform/vcl/ComCtrls.h"

namespace {

constexpr vcl::TColor kSeparatorColor = 7976923;  // 219, 183, 121
constexpr vcl::TColor kOwnColor = 9273882;        // 26, 130, 141
constexpr vcl::TColor kPartnerColor = 734169;     // 217, 51, 11
constexpr vcl::TColor kTextColor = 3881787;       // 59, 59, 59
constexpr int kSeparatorLength = 170;

// An own message joins the pending list once it is this old (15 s).
constexpr double kPendingAfter = 0.000173611;

// Appends text at the end of the edit in a colour and size.
void AppendRun(vcl::TCustomRichEdit* edit, const WideString& text, vcl::TColor color, int points) {
  // Moving the caret to the end with an empty selection makes the colour and size below apply only
  // to the text inserted after them, so the attributes must be set before SetSelText.
  edit->SetSelStart(edit->GetTextLen());
  edit->SelAttributes()->SetColor(color);
  edit->SelAttributes()->SetSize(points);
  edit->SetSelText(text);
}

}  // namespace

// LastMine and LastDay carry over from the previous call. Two own messages on the same day
// therefore give one header followed by two time-and-text lines.
void TChatTools::AppendMessage(vcl::TCustomRichEdit* edit, const WideString& name, bool own, TDateTime day,
                               TDateTime time, const WideString& text) {
  const WideString callNotice = vcl::AnsiToWide(kCallNotice);
  // A missed call is news to the partner only.
  if (own && text == callNotice) return;
  const WideString shown = text == callNotice ? Translate("MSG#CHATMSG_CALL") : text;

  // The line break goes only between messages, so the first message in an empty edit starts on the
  // top line.
  edit->SetSelStart(edit->GetTextLen());
  const bool hasLines = edit->Lines()->Count() > 0;
  if (hasLines) edit->SetSelText(u"\r\n");
  const vcl::TColor sender = own ? kOwnColor : kPartnerColor;
  // A header is written for the first message, on a change of side, or on a change of day; a
  // separator line comes before it only when text is already above.
  if (!hasLines || LastMine != own || day != LastDay) {
    if (hasLines) {
      AppendRun(edit, WideString(kSeparatorLength, u'-'), kSeparatorColor, 4);
      edit->SetSelText(u"\r\n");
    }
    AppendRun(edit, name, sender, 8);
    // ShowDay sets BaseDay to the shown day. A received message sent before midnight but seen
    // after it is listed under the later day, and its header then shows its own earlier date.
    if (day != BaseDay) AppendRun(edit, u" [" + vcl::AnsiToWide(vcl::DateToStr(day)) + u"]", sender, 7);
    edit->SetSelText(u"\r\n");
  }
  AppendRun(edit, vcl::AnsiToWide(vcl::TimeToStr(time)) + u" ", sender, 7);
  AppendRun(edit, shown, kTextColor, 8);
  LastMine = own;
  LastDay = day;
}

// The edit is filled through AppendMessage with BaseDay and LastDay set to the shown day. LastMine
// is false, but the empty edit still forces a header on the first message.
void TChatTools::ShowDay(vcl::TCustomRichEdit* edit, int32_t partnerId, bool restore, const WideString& fullName,
                         const AnsiString& userName, TDateTime day) {
  SetPartner(partnerId);
  const WideString partnerName = fullName.empty() ? vcl::AnsiToWide(userName) : fullName;
  const TDateTime baseDay = BaseDay, lastDay = LastDay;
  const bool lastMine = LastMine;
  // The day is truncated so that it compares equal to the truncated dates of the records.
  day = std::trunc(day);
  BaseDay = LastDay = day;
  LastMine = false;
  edit->Clear();
  // Qt paints only when the loop turns, so the edit needs no freezing while it fills.
  Rendering = true;
  // Records of any other direction are skipped. Own messages are grouped by Sent and received ones
  // by Seen, as in DayOf.
  for (const TChatArc& r : Archive) {
    const bool own = r.Direction == -1;
    if (!own && r.Direction != 1) continue;
    if (std::trunc(own ? r.Sent : r.Seen) != day) continue;
    AppendMessage(edit, own ? OwnName : partnerName, own, std::trunc(r.Sent), r.Sent, r.Text);
  }
  Rendering = false;
  // With restore, a day can be shown in an edit while the live chat's run state stays as it was.
  if (restore) {
    BaseDay = baseDay;
    LastDay = lastDay;
    LastMine = lastMine;
  }
}

void TChatTools::RenderSent(vcl::TCustomRichEdit* edit, int32_t partnerId, const AnsiString& userName,
                            const WideString& fullName, const WideString& text) {
  SetPartner(partnerId);
  const TDateTime now = vcl::Now();
  AppendMessage(edit, OwnName, true, std::trunc(now), now, text);
  WideString plain = text;
  TTools::StripSmileyMarkers(plain);
  // The history gets the text without smiley markers, and only when History is set.
  if (History) History->AddChat(partnerId, fullName, userName, plain, now);
}

void TChatTools::RenderMessage(vcl::TCustomRichEdit* edit, int32_t partnerId, TDateTime sent, const WideString& text,
                               const WideString& fullName, const AnsiString& userName) {
  SetPartner(partnerId);
  const WideString partnerName = fullName.empty() ? vcl::AnsiToWide(userName) : fullName;
  AppendMessage(edit, partnerName, false, std::trunc(sent), sent, text);
  WideString plain = text;
  TTools::StripSmileyMarkers(plain);
  // The history is stamped with the time of display, not the time the message was sent.
  if (History) History->AddChat(partnerId, fullName, userName, plain, vcl::Now());
}

// Rows are kept by marking every existing row with "1", clearing the mark on each row that still
// matches a pending message, and then deleting the rows still marked.
void TChatTools::ShowPending(vcl::TCustomListView* list, vcl::TCustomRichEdit* edit, int32_t partnerId) {
  SetPartner(partnerId);
  // Rows: caption the text, sub-item 0 the message id, sub-item 1 the keep flag ("1" drop).
  for (int i = 0; i < list->ItemCount(); ++i) {
    vcl::TWideStrings* sub = list->Item(i)->SubItems();
    while (sub->Count() < 2) sub->Add(WideString());
    sub->Put(1, u"1");
  }
  const TDateTime now = vcl::Now();
  const WideString callNotice = vcl::AnsiToWide(kCallNotice);
  for (size_t i = 0; i < Archive.size(); ++i) {
    const TChatArc& r = Archive[i];
    // Kept are own messages at least 15 s old whose Seen is 0 (unread) or 1 or 3 (failed);
    // withdrawn and read ones are skipped.
    if (r.Direction != -1 || now - r.Sent < kPendingAfter || r.Seen == 2 || r.Seen > 3) continue;
    if (r.Delivered == 0) {
      const bool queued = std::any_of(Queue.begin(), Queue.end(), [&](const TChatQueue& q) {
        return q.MsgId == r.MsgId && q.Partner == partnerId;
      });
      // Never delivered and no longer queued: it will not be sent.
      if (!queued) MarkRead(r.MsgId, partnerId, 1);
    }
    WideString text = r.Text == callNotice ? Translate("MSG#CHATMSG_CALL") : r.Text;
    TTools::StripSmileyMarkers(text);
    const bool failed = r.Seen == 1 || r.Seen == 3;
    const char* state = failed ? "MSG#CHATMSG_ERROR" : r.Delivered == 0 ? "MSG#CHATMSG_QUEUE" : "MSG#CHATMSG_UNREAD";
    const WideString row = Translate(state) + u" " + vcl::AnsiToWide(vcl::DateTimeToStr(r.Sent)) + u": " + text;
    const WideString id = vcl::IntToWide(r.MsgId);
    vcl::TListItem* item = nullptr;
    // Matching on sub-item 0 updates an existing row in place instead of adding a duplicate.
    for (int k = 0; k < list->ItemCount() && !item; ++k)
      if (list->Item(k)->SubItems()->Get(0) == id) item = list->Item(k);
    if (!item) {
      item = list->AddItem();
      item->SubItems()->Add(id);
      item->SubItems()->Add(u"0");
    }
    item->SetCaption(row);
    item->SubItems()->Put(1, u"0");
  }
  // Deleting from the end keeps the indices of the rows still to check valid.
  for (int i = list->ItemCount(); i-- > 0;)
    if (list->Item(i)->SubItems()->Get(1) == u"1") list->DeleteItem(i);

  const int rows = list->ItemCount();
  // With two rows the list is 30 high, and the edit gets top 34 and height 202. The edit's bottom
  // stays at 236 for any row count.
  const int height = rows == 0 ? 0 : rows == 1 ? 16 : rows == 2 ? 30 : 44;
  list->SetVisible(rows > 0);
  list->SetHeight(height);
  if (rows == 0) {
    edit->SetTop(2);
    edit->SetHeight(234);
  } else {
    edit->SetTop(height + 4);
    edit->SetHeight(232 - height);
  }
}
