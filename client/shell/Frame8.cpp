/*
 * Builds the settings container: a strip of four tabs, four clickable tab labels and one panel
 * that hosts the sub-pages Frame81 to Frame84. SubPage finds each sub-page by its tab number.
 * PlaceSubPages moves the existing sub-pages into that panel, hidden and filling it. Prepare does
 * its first-time work only once: it shows tab 1, reports whether the autostart Run entry points at
 * this executable, and fills page 3's own user names. Each tab label calls SwitchTo, which hides
 * the current page, shows the chosen one and resets the MORB page whenever it is entered.
 */
#include "client/shell/Frame8.h"

#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/Frame84.h"
#include "client/shell/SettingsPages.h"
#include "platform/win/Registry.h"

// The only instance. It is null until it is created.
TFrame8* Frame8 = nullptr;

namespace {


// Tab numbers are 1-based. Any other number, or a sub-page not yet created, gives null, and each
// caller skips it.
vcl::TFrame* SubPage(int tab) {
  switch (tab) {
    case 1: return Frame81;
    case 2: return Frame82;
    case 3: return Frame83;
    case 4: return Frame84;
    default: return nullptr;
  }
}

}  // namespace

TFrame8::TFrame8(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame8");
  ZORVTab = MakePageTabs(this, 4);
  // The four labels sit at left 13, 156, 300 and 443, one over each tab.
  TntLabelPageCtrl11 = MakeTabLabel(this, "TntLabelPageCtrl11", 13, u"Rendszer");
  TntLabelPageCtrl12 = MakeTabLabel(this, "TntLabelPageCtrl12", 156, u"Tanulás");
  TntLabelPageCtrl13 = MakeTabLabel(this, "TntLabelPageCtrl13", 300, u"Beszélgetés");
  TntLabelPageCtrl14 = MakeTabLabel(this, "TntLabelPageCtrl14", 443, u"MORB");
  TntLabelPageCtrl11->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl11Click(s); };
  TntLabelPageCtrl12->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl12Click(s); };
  TntLabelPageCtrl13->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl13Click(s); };
  TntLabelPageCtrl14->OnClick = [this](vcl::TObject* s) { TntLabelPageCtrl14Click(s); };
  ZORVPanelParent = MakeSubPagePanel(this);
  if (Translator) Translator->TranslateFrame(this);
  // Cleared so that the first Prepare call does the setup.
  Prepared = false;
}

void TFrame8::PlaceSubPages() {
  for (int tab = 1; tab <= 4; ++tab) {
    vcl::TFrame* page = SubPage(tab);
    if (!page) continue;
    page->SetParent(ZORVPanelParent);
    // Each page gets the panel's full size at the time of this call.
    page->SetBounds(0, 0, ZORVPanelParent->Width(), ZORVPanelParent->Height());
    page->SetColor(kSubPagePanelColor);
    page->SetVisible(false);
  }
}

// True only when the HKCU Run value named ZORV.EXE equals the quoted executable path followed by "
// /Minimize", exactly as written.
bool TFrame8::AutoStartEntryIsOurs() {
  AnsiString value;
  TRegistry registry;
  registry.RootKey = HKEY_CURRENT_USER;
  try {
    if (registry.OpenKeyReadOnly(kRunKey)) value = registry.ReadString("ZORV.EXE");
  } catch (const ERegistryException&) {
    value.clear();
  }
  registry.CloseKey();
  const AnsiString exePath = FormZORV ? vcl::WideToAnsi(FormZORV->ExePath) : AnsiString();
  // The empty check makes a missing entry fail here. With no FormZORV, the path is empty and the
  // value must match only a pair of quotes.
  return !value.empty() && value == "\"" + exePath + "\" /Minimize";
}

void TFrame8::Prepare() {
  if (Prepared) return;
  Prepared = true;
  if (Frame81) Frame81->SetVisible(true);
  // The current tab is set directly, with nothing hidden, because every sub-page starts hidden and
  // Frame81 was just shown.
  CurrentTab = 1;
  SelectTab();
  if (Frame81) Frame81->ShowStoredAutoStart(AutoStartEntryIsOurs());
  if (Frame83 && FormZORV) {
    Frame83->ZORVSimpleLabelOwnUserName->SetCaption(vcl::AnsiToWide(FormZORV->UserName));
    Frame83->ZORVSimpleLabelOwnRealName->SetCaption(FormZORV->UserFullName);
  }
}

void TFrame8::SelectTab() {
  // The tab strip is 0-based, so tab 1 selects index 0. A value out of range leaves the strip as
  // it is.
  if (CurrentTab >= 1 && CurrentTab <= 4) ZORVTab->SetTabIndex(CurrentTab - 1);
}

void TFrame8::SwitchTo(int tab) {
  // Hiding runs before showing, so choosing the current tab again leaves it visible.
  if (vcl::TFrame* shown = SubPage(CurrentTab)) shown->SetVisible(false);
  if (vcl::TFrame* page = SubPage(tab)) page->SetVisible(true);
  // The MORB page is reset on every entry, even when it is clicked again while already shown.
  if (tab == 4 && Frame84) Frame84->Reset();
  CurrentTab = tab;
  SelectTab();
}

void TFrame8::TntLabelPageCtrl11Click(vcl::TObject*) { SwitchTo(1); }
void TFrame8::TntLabelPageCtrl12Click(vcl::TObject*) { SwitchTo(2); }
void TFrame8::TntLabelPageCtrl13Click(vcl::TObject*) { SwitchTo(3); }
void TFrame8::TntLabelPageCtrl14Click(vcl::TObject*) { SwitchTo(4); }
