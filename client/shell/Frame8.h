#pragma once
// TFrame8: the settings container (main button "Beállítások"): a strip of four tabs ("Rendszer",
// "Tanulás", "Beszélgetés", "MORB") over a panel holding the four settings pages TFrame81..TFrame84.
// One instance, created hidden at start-up into the page panel and reached through Frame8.
#include <array>

#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame8 : public vcl::TFrame {
  VCL_CLASS(TFrame8)
 public:
  explicit TFrame8(vcl::TComponent* AOwner);

  TZORVTab* ZORVTab = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl11 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl12 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl13 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl14 = nullptr;
  TZORVPanel* ZORVPanelParent = nullptr;

  // Lays the four settings pages into ZORVPanelParent (start-up, once they exist).
  void PlaceSubPages();
  // Run before every showing; does its work the first time only.
  void Prepare();
  void SelectTab();
  void TntLabelPageCtrl11Click(vcl::TObject* Sender);
  void TntLabelPageCtrl12Click(vcl::TObject* Sender);
  void TntLabelPageCtrl13Click(vcl::TObject* Sender);
  void TntLabelPageCtrl14Click(vcl::TObject* Sender);

  bool Prepared = false;
  // 1..4: the page shown (TFrame81..TFrame84); 0: none yet.
  int CurrentTab = 0;

 private:
  void SwitchTo(int tab);
  // The autostart entry names exactly this program, as the system settings page writes it.
  static bool AutoStartEntryIsOurs();
};

extern TFrame8* Frame8;
