#pragma once
// TFrame7: the history page behind "Statisztika": a tab strip over a panel that holds the learning
// history list (TFrame71) and the conversation history list (TFrame72); TFrame73 and TFrame74 are
// empty sub-pages no tab shows. One instance, created hidden at start-up into the page panel and
// reached through Frame7; the sub-pages are made into its panel with it.
//
// The lists stay filled while hidden and are reloaded only when their store reports Changed.
#include <cstdint>

#include "client/controls/ZORVPanel.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame7 : public vcl::TFrame {
  VCL_CLASS(TFrame7)
 public:
  explicit TFrame7(vcl::TComponent* AOwner);
  ~TFrame7() override;

  // Run each time the page is opened, before it is shown.
  void Init();
  void TntLabelPageCtrl11Click(vcl::TObject* Sender);
  void TntLabelPageCtrl12Click(vcl::TObject* Sender);
  void TntLabelPageCtrl13Click(vcl::TObject* Sender);
  void TntLabelPageCtrl14Click(vcl::TObject* Sender);
  // Shows the current tab; reloads its list when its store changed.
  void SelectPage();

  TZORVTab* ZORVTab = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl11 = nullptr;
  vcl::TTntLabel* TntLabelPageCtrl12 = nullptr;
  TZORVPanel* ZORVPanelParent = nullptr;
  bool Initialised = false;
  // 1 learning, 2 conversation, 3 and 4 the empty sub-pages; 0 before the first Init.
  int32_t CurrentPage = 0;

 private:
  void ShowSubPage(int32_t page);
};

// The two sub-pages without content.
class TFrame73 : public vcl::TFrame {
  VCL_CLASS(TFrame73)
 public:
  explicit TFrame73(vcl::TComponent* AOwner);
};
class TFrame74 : public vcl::TFrame {
  VCL_CLASS(TFrame74)
 public:
  explicit TFrame74(vcl::TComponent* AOwner);
};

extern TFrame7* Frame7;
extern TFrame73* Frame73;
extern TFrame74* Frame74;
