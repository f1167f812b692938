#include "client/shell/FrameBrowser.h"

#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"
#include "platform/win/Shell.h"

TFrameBrowser* FrameBrowser = nullptr;

TFrameBrowser::TFrameBrowser(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "FrameBrowser");
  CppWebBrowser = new vcl::TPanel(this);
  CppWebBrowser->SetName("CppWebBrowser");
  CppWebBrowser->SetParent(this);
  CppWebBrowser->SetBounds(0, 0, kPageFrameWidth, kPageFrameHeight);
  CppWebBrowser->SetCaption(WideString());
  CppWebBrowser->SetBevelOuter(vcl::bvNone);
  CppWebBrowser->SetColor(kPageFrameColor);
  auto label = [this](vcl::TLabel* l, const char* name, int top) {
    l->SetName(name);
    l->SetParent(CppWebBrowser);
    l->SetBounds(24, top, 590, 20);
    l->SetAutoSize(false);
    l->SetWordWrap(true);
    l->SetTransparent(true);
  };
  TntLabelOpened = new vcl::TTntLabel(this);
  label(TntLabelOpened, "TntLabelOpened", 150);
  TntLabelOpened->SetCaption(u"A lap a rendszer böngészőjében nyílt meg:");
  TntLabelOpened->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
  LabelAddress = new vcl::TLabel(this);
  label(LabelAddress, "LabelAddress", 175);
  LabelAddress->SetHeight(60);
  LabelAddress->SetCaption(WideString());
  if (Translator) Translator->TranslateFrame(this);
}

bool TFrameBrowser::Navigate(const AnsiString& address) {
  Address = address;
  if (address == "about:blank") {
    LabelAddress->SetCaption(WideString());
    return true;
  }
  LabelAddress->SetCaption(vcl::AnsiToWide(address.substr(0, address.find('?'))));
  const WideString wide = vcl::AnsiToWide(address);
  return ShellExecuteW(nullptr, u"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL) > 32;
}
