#pragma once
// TFrame4: the lesson menu: five pictures, each toggling the task option under it, and the forward
// button that prepares and opens the chosen task's page. One instance, created hidden at start-up
// into the page panel and reached through Frame4.
#include <array>
#include <functional>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVPanel.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

class TFrame4 : public vcl::TFrame {
  VCL_CLASS(TFrame4)
 public:
  explicit TFrame4(vcl::TComponent* AOwner);

  void Image1Click(vcl::TObject* Sender);
  void Image2Click(vcl::TObject* Sender);
  void Image3Click(vcl::TObject* Sender);
  void Image4Click(vcl::TObject* Sender);
  void Image5Click(vcl::TObject* Sender);
  void ZORVColorButtonNextClick(vcl::TObject* Sender);

  // Upper row: compose (left), take over (right); lower row: change, reorder, delete.
  vcl::TTntImage* Image1 = nullptr;
  vcl::TTntImage* Image2 = nullptr;
  vcl::TTntImage* Image3 = nullptr;
  vcl::TTntImage* Image4 = nullptr;
  vcl::TTntImage* Image5 = nullptr;
  TZORVColorRadio* ZORVColorRadio2 = nullptr;  // compose a new lesson
  TZORVColorRadio* ZORVColorRadio3 = nullptr;  // take over other users' lessons
  TZORVColorRadio* ZORVColorRadio4 = nullptr;  // change a lesson
  TZORVColorRadio* ZORVColorRadio5 = nullptr;  // delete lessons
  TZORVColorRadio* ZORVColorRadio6 = nullptr;  // reorder the lessons
  TZORVPanel* ZORVPanel1 = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;

  // The tasks in the order the forward button tests their options: compose, take over, change,
  // delete, reorder. Prepare runs the page's Init (false: the page is not opened); tests may wrap it.
  struct TTask {
    TZORVColorRadio* Option;
    std::function<bool()> Prepare;
    const char* HeaderKey;
    int ActionCode;
  };
  std::array<TTask, 5> Tasks;

 private:
  static void Toggle(TZORVColorRadio* radio);
};

extern TFrame4* Frame4;
