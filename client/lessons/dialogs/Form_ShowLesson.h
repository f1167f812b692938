#pragma once
// TForm_ShowLesson: the words of a shared lesson, one row per word with its texts in both
// languages, as the take-over page shows them before a take-over.
#include <cstdint>
#include <span>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TForm_ShowLesson : public vcl::TForm {
  VCL_CLASS(TForm_ShowLesson)
 public:
  static constexpr int32_t kMaxRows = 1000;

  explicit TForm_ShowLesson(vcl::TComponent* AOwner);

  // Fills the viewer with the words of these translation ids; the caller shows it.
  void ShowWords(std::span<const int64_t> ids, const WideString& lessonName);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);

  TZORVSimpleLabel* ZORVSimpleLabelLessonName = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  TZORVColorButton* ZORVColorButtonCancel = nullptr;

  // Made with the window, each with its own ids.
  std::vector<TWordLine> Rows;
  int32_t RowCount = 0;
};

extern TForm_ShowLesson* Form_ShowLesson;
