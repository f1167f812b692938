#pragma once
// TFrame_SearchPartner1, 2, 3: the partner list page's three search sub-pages (learners of the
// learned language, native speakers, teachers). One design: filters for user name, sex, age and
// topic, one SELECT per search, up to 100 results in a grid, reachable ones in red and checked;
// a result can be added to the partners or blocked list, its profile opened, or the list page's
// call, chat, file and calendar actions run on it.
//
// The shell makes them owned by the list page, into its search panel, and registers them in
// TFrame31::SearchPages; they reach the window through PartnerPageContext().
#include "client/conversation/PartnerSearch.h"
#include "client/conversation/pages/Frame31.h"
#include "client/foundation/Tools.h"

class TZORVEdit;

class TFrame_SearchPartner : public TPartnerSearchPage {
 public:
  static constexpr vcl::TColor kSearchFrameColor = 14348540;

  // number: 1 learners, 2 native speakers, 3 teachers. The list page is the owner when it is one,
  // else the global Frame31.
  TFrame_SearchPartner(vcl::TComponent* AOwner, int number);

  bool CurrentResult(TPartner& out) const override;
  // Writes Results into the grid; the scroll bar follows.
  void ShowResults();
  int CompareResults(const TSearchResult& a, const TSearchResult& b) const {
    return partnersearch::CompareResults(a, b);
  }

  void ZORVSimpleLabelSexClick(vcl::TObject* Sender);
  void ZORVSimpleLabelAgeClick(vcl::TObject* Sender);
  void TntEditZORVNameEnter(vcl::TObject* Sender);
  void TntEditZORVNameExit(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVGridResultClick(vcl::TObject* Sender);
  void ScrollBarChange(vcl::TObject* Sender);
  void ZORVGridResultMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGridResultEnter(vcl::TObject* Sender);
  void ZORVGridResultDblClick(vcl::TObject* Sender);
  void ZORVColorButtonCopyClick(vcl::TObject* Sender);
  void TntPopupMenuToolsPopup(vcl::TObject* Sender);
  void PopUpHivasClick(vcl::TObject* Sender);
  void PopUpChatClick(vcl::TObject* Sender);
  void Fileklds1Click(vcl::TObject* Sender);
  void PopUpAddClick(vcl::TObject* Sender);
  void PopUpAddTiltottClick(vcl::TObject* Sender);
  void PopUpHataridoClick(vcl::TObject* Sender);

  const int Number;
  TSearchResults Results{};
  int ResultCount = 0;
  int SexFilter = 0, AgeFilter = 0;
  TTools Tools;

  vcl::TTntEdit* TntEditZORVName = nullptr;
  vcl::TTntEdit* TntEditTopic = nullptr;
  TZORVEdit* ZORVEditName = nullptr;
  TZORVEdit* ZORVEditTopic = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelSex = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelAge = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButtonCopy = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuTools = nullptr;
  vcl::TTntMenuItem* PopUpHivas = nullptr;
  vcl::TTntMenuItem* PopUpChat = nullptr;
  vcl::TTntMenuItem* Fileklds1 = nullptr;
  vcl::TTntMenuItem* N1 = nullptr;
  vcl::TTntMenuItem* PopUpAdd = nullptr;
  vcl::TTntMenuItem* PopUpAddTiltott = nullptr;
  vcl::TTntMenuItem* N2 = nullptr;
  vcl::TTntMenuItem* PopUpHatarido = nullptr;

 protected:
  // The derived constructor runs it, so that the translation finds the frame's own section.
  void FinishCreate();

 private:
  TFrame31* ListPage() const;
  void BuildControls();
  void BuildMenu();
  // The result under the grid's current row, null on the header row and past the results.
  const TSearchResult* Current() const;
  vcl::TComponent* owner_;
};

class TFrame_SearchPartner1 : public TFrame_SearchPartner {
  VCL_CLASS(TFrame_SearchPartner1)
 public:
  explicit TFrame_SearchPartner1(vcl::TComponent* AOwner);
  ~TFrame_SearchPartner1() override;
};

class TFrame_SearchPartner2 : public TFrame_SearchPartner {
  VCL_CLASS(TFrame_SearchPartner2)
 public:
  explicit TFrame_SearchPartner2(vcl::TComponent* AOwner);
  ~TFrame_SearchPartner2() override;
};

class TFrame_SearchPartner3 : public TFrame_SearchPartner {
  VCL_CLASS(TFrame_SearchPartner3)
 public:
  explicit TFrame_SearchPartner3(vcl::TComponent* AOwner);
  ~TFrame_SearchPartner3() override;
};

extern TFrame_SearchPartner1* Frame_SearchPartner1;
extern TFrame_SearchPartner2* Frame_SearchPartner2;
extern TFrame_SearchPartner3* Frame_SearchPartner3;
