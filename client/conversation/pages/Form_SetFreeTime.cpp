/*
 * Builds the half-hour range picker and keeps its two lists consistent. Each list change pulls the
 * other list along, so the end never lies before the start, and the first valid choice enables
 * Set, which then stays enabled. PickSlots centres the dialog, shows it modally and reads both
 * lists afterwards; the buttons' modal results decide between OK and Cancel.
 */
#include "client/conversation/pages/Form_SetFreeTime.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/StringList.h"

TForm_SetFreeTime* Form_SetFreeTime = nullptr;

namespace {

// Writes a count of half hours as "hh:mm". For 19 the hours are 9 and the count is odd, giving
// "09:30"; 48 gives "24:00". Only counts from 0 to 48 are passed, so the hours fit in two digits.
WideString HalfHourText(int halfHours) {
  const int hours = halfHours / 2;
  const char16_t text[] = {char16_t(u'0' + hours / 10), char16_t(u'0' + hours % 10), u':',
                           halfHours % 2 ? u'3' : u'0', u'0'};
  return WideString(text, 5);
}

void FreeTimeFont(vcl::TFont* font, int height, vcl::TColor color) {
  font->SetName("Tahoma");
  font->SetHeight(height);
  font->SetColor(color);
}

}  // namespace

TForm_SetFreeTime::TForm_SetFreeTime(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetName("Form_SetFreeTime");
  SetBorderStyle(vcl::bsNone);
  SetPosition(vcl::poDesigned);
  SetCaption(u"Időpontok felvétele");
  SetColor(kDialogColor);
  FreeTimeFont(Font(), -11, kPageTextColor);
  SetClientWidth(244);
  SetClientHeight(154);
  SetVisible(false);

  ZORVPanelBkgnd = vcl::New<TZORVPanel>(this);
  ZORVPanelBkgnd->SetName("ZORVPanelBkgnd");
  ZORVPanelBkgnd->SetParent(this);
  ZORVPanelBkgnd->SetAlign(vcl::alClient);
  ZORVPanelBkgnd->SetBevelOuter(vcl::bvLowered);
  ZORVPanelBkgnd->SetColor(kDialogColor);
  ZORVPanelBkgnd->SetCaption(u"");

  auto label = [this](const char* name, const char16_t* caption, int top) {
    auto* l = vcl::New<vcl::TTntLabel>(this);
    l->SetName(name);
    l->SetParent(ZORVPanelBkgnd);
    l->SetLeft(10);
    l->SetTop(top);
    l->SetTransparent(true);
    l->SetCaption(caption);
    FreeTimeFont(l->Font(), -11, kPageTextColor);
    return l;
  };
  // Each list holds kSlotsPerDay items, so item indices are slot numbers. The start list begins at
  // count 0, so item i shows i × 30 minutes; the end list begins at 1, so item j shows (j + 1) ×
  // 30 minutes, where slot j ends.
  auto combo = [this](const char* name, int top, int firstItem) {
    auto* c = vcl::New<TZORVComboBox>(this);
    c->SetName(name);
    c->SetParent(ZORVPanelBkgnd);
    c->SetBounds(172, top, 62, 21);
    c->SetDropDownCount(6);
    if (DataModuleZORV) c->SetImages(DataModuleZORV->ImageListCombo);
    vcl::TWideStringList items;
    for (int i = 0; i < kSlotsPerDay; ++i) items.Add(HalfHourText(firstItem + i));
    c->SetItems(&items);
    return c;
  };
  TntLabelFrom = label("TntLabelFrom", u"Foglalható időpontok kezdete", 13);
  ZORVComboBoxFrom = combo("ZORVComboBoxFrom", 10, 0);
  TntLabelTo = label("TntLabelTo", u"Foglalható időpontok vége", 40);
  ZORVComboBoxTo = combo("ZORVComboBoxTo", 37, 1);

  TntMemoSetFreeTimeMsg = vcl::New<vcl::TTntMemo>(this);
  TntMemoSetFreeTimeMsg->SetName("TntMemoSetFreeTimeMsg");
  TntMemoSetFreeTimeMsg->SetParent(ZORVPanelBkgnd);
  TntMemoSetFreeTimeMsg->SetBounds(10, 66, 224, 42);
  TntMemoSetFreeTimeMsg->SetBorderStyle(vcl::bsNone);
  TntMemoSetFreeTimeMsg->SetReadOnly(true);
  TntMemoSetFreeTimeMsg->SetWordWrap(true);
  TntMemoSetFreeTimeMsg->SetTabStop(false);
  TntMemoSetFreeTimeMsg->SetColor(kDialogColor);
  FreeTimeFont(TntMemoSetFreeTimeMsg->Font(), -11, kPageTextColor);
  TntMemoSetFreeTimeMsg->SetText(
      u"Egyszerre hosszabb időszakot is foglalhatóvá \r\ntehet. A megadott időszak félórás bontásban \r\nlesz "
      u"foglalható.");

  // Each button closes the modal dialog with its modal result. SetCancel lets Escape press Cancel,
  // and SetDefault lets Enter press Set.
  auto button = [this](const char* name, const char16_t* caption, int left, vcl::TModalResult result) {
    auto* b = vcl::New<TZORVColorButton>(this);
    b->SetName(name);
    b->SetParent(ZORVPanelBkgnd);
    b->SetBounds(left, 118, 105, 25);
    b->SetCaption(caption);
    b->SetModalResult(result);
    b->SetBkgndColor(kDialogColor);
    FreeTimeFont(b->Font(), -12, vcl::clWhite);
    b->Font()->SetStyle({vcl::fsBold});
    if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
    return b;
  };
  ZORVColorButtonCancel = button("ZORVColorButtonCancel", u"Vissza", 10, vcl::mrCancel);
  ZORVColorButtonCancel->SetCancel(true);
  ZORVColorButtonSet = button("ZORVColorButtonSet", u"Beállítás", 129, vcl::mrOk);
  ZORVColorButtonSet->SetDefault(true);

  ZORVComboBoxFrom->OnChange = [this](vcl::TObject* s) { ZORVComboBoxFromChange(s); };
  ZORVComboBoxTo->OnChange = [this](vcl::TObject* s) { ZORVComboBoxToChange(s); };
  OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
  // Translation runs after every caption and text is set, so translated texts replace the built-in
  // ones.
  if (Translator) Translator->TranslateForm(this);
}

// Set starts disabled and is enabled only by EnableSetWhenValid, so OK cannot be pressed before
// both lists hold a choice.
void TForm_SetFreeTime::FormCreate(vcl::TObject*) { ZORVColorButtonSet->SetEnabled(false); }

void TForm_SetFreeTime::ZORVComboBoxFromChange(vcl::TObject*) {
  const int i = ZORVComboBoxFrom->GetItemIndex();
  // A start later than the end moves the end to the start: start 10 with end 4 becomes 10 to 10, a
  // one-slot range. An end of -1 (no choice yet) is also below any start, so picking the start
  // first fills the end as well.
  if (ZORVComboBoxTo->GetItemIndex() < i) ZORVComboBoxTo->SetItemIndex(i);
  EnableSetWhenValid();
}

void TForm_SetFreeTime::ZORVComboBoxToChange(vcl::TObject*) {
  const int j = ZORVComboBoxTo->GetItemIndex();
  // The mirror case: an end before the start moves the start back to the end.
  if (j < ZORVComboBoxFrom->GetItemIndex()) ZORVComboBoxFrom->SetItemIndex(j);
  EnableSetWhenValid();
}

void TForm_SetFreeTime::EnableSetWhenValid() {
  // Either index is -1 while its list has no choice, which keeps Set disabled.
  const int i = ZORVComboBoxFrom->GetItemIndex(), j = ZORVComboBoxTo->GetItemIndex();
  // Once enabled it stays so: the lists then always hold a valid range.
  if (i >= 0 && j >= 0 && j >= i) ZORVColorButtonSet->SetEnabled(true);
}

bool TForm_SetFreeTime::PickSlots(const vcl::TRect& workArea, int& firstSlot, int& lastSlot) {
  // Centres on the work area: a work area with left 0 and width 1000 and the dialog's width of 244
  // give a left of 378.
  SetLeft(workArea.Left + (workArea.Width() - Width()) / 2);
  SetTop(workArea.Top + (workArea.Height() - Height()) / 2);
  // Any modal result other than mrOk counts as Cancel.
  const bool ok = ShowModal() == vcl::mrOk;
  // Both outputs are written on Cancel too, with the lists' current choices, so only the return
  // value says whether they count.
  firstSlot = ZORVComboBoxFrom->GetItemIndex();
  lastSlot = ZORVComboBoxTo->GetItemIndex();
  // An invalid range is refused even on OK, on top of Set being disabled until a valid range
  // exists.
  return ok && firstSlot >= 0 && lastSlot >= firstSlot;
}
