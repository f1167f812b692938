/*
 * Builds the borderless, always-on-top splash window around its logo picture and drives its
 * fade-in. FormCreate starts the window fully transparent, TimerBlendTimer raises its opacity on
 * each tick, and TimerShowMinTimer, or a click on the logo, stops both timers. The constructor
 * sets only the timers' intervals and handlers; it does not enable them.
 */
#include "client/controls/FormZORVLogo.h"

#include "client/controls/DataModuleZORV.h"

using namespace vcl;

TFormZORVLogo* FormZORVLogo = nullptr;

TFormZORVLogo::TFormZORVLogo(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  TControl::SetColor(clWhite);
  // Only the logo's non-white pixels show.
  SetTransparentColorValue(clWhite);
  SetTransparentColor(true);
  ImageLogo = New<TImage>(this);
  ImageLogo->SetName("ImageLogo");
  ImageLogo->SetParent(this);
  ImageLogo->SetAutoSize(true);
  ImageLogo->SetTransparent(true);
  ImageLogo->SetBounds(0, 0, 300, 156);
  ImageLogo->Picture()->LoadFromFile(ProgramImageFile("Logo.png"));
  ImageLogo->OnClick = [this](TObject* s) { ImageLogoClick(s); };
  // The window takes the logo's size.
  SetClientWidth(ImageLogo->Width());
  SetClientHeight(ImageLogo->Height());
  TimerBlend.SetInterval(100);
  TimerBlend.SetOnTimer([this](TObject* s) { TimerBlendTimer(s); });
  TimerShowMin.SetInterval(5000);
  TimerShowMin.SetOnTimer([this](TObject* s) { TimerShowMinTimer(s); });
  OnCreate = [this](TObject* s) { FormCreate(s); };
}

TFormZORVLogo::~TFormZORVLogo() {
  // Both timers are stopped first, so no handler can run while the form's parts are torn down.
  TimerBlend.SetEnabled(false);
  TimerShowMin.SetEnabled(false);
}

void TFormZORVLogo::FormCreate(TObject*) {
  blend_ = 255.0f;
  SetAlphaBlendValue(0);
  SetAlphaBlend(true);
}

void TFormZORVLogo::TimerBlendTimer(TObject*) {
  // Starting from 255, the level runs 212.5, 177.1, 147.6, so the opacity shown runs 43, 78, 108.
  // The level drops below 1 after 31 ticks, and from then on the opacity stays at 255.
  blend_ = static_cast<float>(static_cast<double>(blend_) * 5 / 6);
  SetAlphaBlendValue(255 - static_cast<int>(blend_));
}

void TFormZORVLogo::TimerShowMinTimer(TObject*) {
  TimerBlend.SetEnabled(false);
  TimerShowMin.SetEnabled(false);
}

void TFormZORVLogo::ImageLogoClick(TObject* Sender) { TimerShowMinTimer(Sender); }
