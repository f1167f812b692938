// The start wizard's part of the main window: starting it, showing and hiding its two pages, the
// program menu that offers it, and the press on the program menu picture while the start hint blinks.
#include "client/shell/FormZORV.h"
#include "client/shell/FrameWizard.h"

void TFormZORV::StartWizard() {
  if (LeaveCurrentFrame()) ShowFrameWizard1();
}

void TFormZORV::ShowFrameWizard1() {
  FrameWizard1->Prepare();
  HelpVideoLink = AnsiString();
  ShowPage(FrameWizard1, "FRAMEWIZARD#HEADER", 11001);
}

void TFormZORV::ShowFrameWizard2() {
  FrameWizard2->Prepare();
  HelpVideoLink = AnsiString();
  ShowPage(FrameWizard2, "FRAMEWIZARD#HEADER", 11002);
}

void TFormZORV::Varzslindtsa1Click(vcl::TObject*) { StartWizard(); }

void TFormZORV::Egynifeladatok1Click(vcl::TObject*) { ShowCustomTasks(); }

void TFormZORV::ImageMenuZORVMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  if (TntLabelClickHere->Visible()) {
    StartWizard();
    TimerClickHere.SetEnabled(false);
    TntLabelClickHere->SetVisible(false);
    ImageClickHere->SetVisible(false);
    return;
  }
  const vcl::TPoint p = ImageMenuZORV->ClientToScreen(vcl::TPoint{X, Y});
  TntPopupMenuZORV->Popup(p.x, p.y);
}

void TFormZORV::WireWizardMenu() {
  for (int i = 0; i < TntPopupMenuZORV->Items()->Count(); ++i) {
    vcl::TMenuItem* item = TntPopupMenuZORV->Items()->Items(i);
    if (item->Name() == "Varzslindtsa1") item->OnClick = [this](vcl::TObject* s) { Varzslindtsa1Click(s); };
    if (item->Name() == "Egynifeladatok1") item->OnClick = [this](vcl::TObject* s) { Egynifeladatok1Click(s); };
  }
  ImageMenuZORV->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImageMenuZORVMouseDown(s, b, sh, x, y);
  };
}
