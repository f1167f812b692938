#include "client/shell/SettingsPages.h"

#include "client/controls/DataModuleZORV.h"
#include "client/foundation/Translate.h"

TFrame81* Frame81 = nullptr;
TFrame82* Frame82 = nullptr;
TFrame83* Frame83 = nullptr;

namespace {

constexpr vcl::TColor kPageColor = 14348540;
constexpr vcl::TColor kTextColor = 3881787;

void PageFrame(vcl::TFrame* frame, const char* name) {
  frame->SetName(name);
  frame->SetBounds(0, 0, 677, 497);
  frame->SetColor(kPageColor);
  frame->Font()->SetName("Tahoma");
  frame->Font()->SetHeight(-11);
  frame->SetVisible(false);
}

TZORVColorCheck* Check(vcl::TFrame* frame, const char* name, int left, int top, const char16_t* caption) {
  auto* c = new TZORVColorCheck(frame);
  c->SetName(name);
  c->SetParent(frame);
  c->SetBounds(left, top, 300, 21);
  c->SetCaption(caption);
  c->SetBkgndColor(kPageColor);
  c->Font()->SetColor(kTextColor);
  if (DataModuleZORV) c->SetImages(DataModuleZORV->ImageListCheck);
  return c;
}

TZORVColorRadio* Radio(vcl::TFrame* frame, const char* name, int top, const char16_t* caption) {
  auto* r = new TZORVColorRadio(frame);
  r->SetName(name);
  r->SetParent(frame);
  r->SetBounds(24, top, 300, 21);
  r->SetCaption(caption);
  r->SetBkgndColor(kPageColor);
  r->Font()->SetColor(kTextColor);
  if (DataModuleZORV) r->SetImages(DataModuleZORV->ImageListRadio);
  return r;
}

TZORVComboBox* Combo(vcl::TFrame* frame, const char* name, int top) {
  auto* c = new TZORVComboBox(frame);
  c->SetName(name);
  c->SetParent(frame);
  c->SetBounds(184, top, 200, 21);
  if (DataModuleZORV) c->SetImages(DataModuleZORV->ImageListCombo);
  return c;
}

template <class Label>
Label* MakeLabel(vcl::TFrame* frame, const char* name, int left, int top, const char16_t* caption) {
  auto* l = new Label(frame);
  l->SetName(name);
  l->SetParent(frame);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetCaption(caption);
  l->Font()->SetColor(kTextColor);
  return l;
}

}  // namespace

TFrame81::TFrame81(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  PageFrame(this, "Frame81");
  ZORVComboBoxTRAINING = Combo(this, "ZORVComboBoxTRAINING", 16);
  ZORVComboBoxLanguages = Combo(this, "ZORVComboBoxLanguages", 44);
  ZORVSimpleLabelTimeZone = MakeLabel<TZORVSimpleLabel>(this, "ZORVSimpleLabelTimeZone", 184, 76, u"");
  CheckBoxRunWizard = Check(this, "CheckBoxRunWizard", 24, 104, u"Varázsló indítása a program indulásakor");
  ZORVColorCheckSpelling = Check(this, "ZORVColorCheckSpelling", 24, 128, u"Helyesírás-ellenőrzés");
  ZORVColorCheckTranslation = Check(this, "ZORVColorCheckTranslation", 24, 152, u"Fordítási javaslatok");
  CheckBoxAutoLogin = Check(this, "CheckBoxAutoLogin", 24, 192, u"Automatikus bejelentkezés");
  CheckBoxSaveUserName = Check(this, "CheckBoxSaveUserName", 24, 216, u"Felhasználónév megjegyzése");
  ZORVColorCheckAutoStart = Check(this, "ZORVColorCheckAutoStart", 24, 240, u"Indítás a Windows indulásakor");
}

TFrame82::TFrame82(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  PageFrame(this, "Frame82");
  TntLabelSavedLevel = MakeLabel<vcl::TTntLabel>(this, "TntLabelSavedLevel", 184, 16, u"");
  TntLabelSavedBook = MakeLabel<vcl::TTntLabel>(this, "TntLabelSavedBook", 184, 36, u"");
  TntLabelSavedSchool = MakeLabel<vcl::TTntLabel>(this, "TntLabelSavedSchool", 184, 56, u"");
  TntLabelSavedCourse = MakeLabel<vcl::TTntLabel>(this, "TntLabelSavedCourse", 184, 76, u"");
  TntLabelSavedTeacher = MakeLabel<vcl::TTntLabel>(this, "TntLabelSavedTeacher", 184, 96, u"");
  ZORVColorCheckSayENG = Check(this, "ZORVColorCheckSayENG", 24, 136, u"Amerikai angol kiejtés");
  ZORVColorCheckSayBRE = Check(this, "ZORVColorCheckSayBRE", 24, 160, u"Brit angol kiejtés");
  ZORVColorCheckSaySRC = Check(this, "ZORVColorCheckSaySRC", 24, 184, u"Magyar kiejtés");
  ZORVColorCheckLoadSPX = Check(this, "ZORVColorCheckLoadSPX", 24, 216, u"Tömörített hangok letöltése");
}

TFrame83::TFrame83(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  PageFrame(this, "Frame83");
  ZORVColorRadioIncomingCallEnabled =
      Radio(this, "ZORVColorRadioIncomingCallEnabled", 16, u"Bárki hívhat");
  ZORVColorRadioIncomingCallEnabledPartner =
      Radio(this, "ZORVColorRadioIncomingCallEnabledPartner", 40, u"Csak a partnereim hívhatnak");
  ZORVColorRadioIncomingCallDisabled = Radio(this, "ZORVColorRadioIncomingCallDisabled", 64, u"Senki sem hívhat");
  ColorCheckBoxIncomingCallAutoEnabled =
      Check(this, "ColorCheckBoxIncomingCallAutoEnabled", 24, 96, u"Elérhetőség beállítása induláskor");
}
