#pragma once
// TFrame4_2_1: the lesson properties page: a new lesson's name, sharing, password and book before it
// is created with the composer's words (mode 1), or an existing lesson's (mode 2). One instance,
// created hidden at start-up into the page panel and reached through Frame4_2_1.
//
// User-interface thread only.
#include <cstdint>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame4_2_1 : public vcl::TFrame {
  VCL_CLASS(TFrame4_2_1)
 public:
  explicit TFrame4_2_1(vcl::TComponent* AOwner);

  void Init(int32_t mode, int32_t sortNumber, int64_t lessonId, const WideString& name, bool sharing,
            const WideString& password, const WideString& book, const WideString& school, const WideString& course,
            const WideString& teacher);
  void ZORVColorButton1Click(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  // The next id and sort number of a new lesson of the learner, from the server's maxima on every
  // call; false after "ERR#LESSON_CREATE" (no reply, or an id that would leave the learner's id
  // space). The take-over page makes its lessons' numbers the same way.
  static bool AllocateLessonNumbers(int64_t& lessonId, int32_t& sortNumber);

  vcl::TTntLabel* TntLabelName = nullptr;
  TZORVEdit* ZORVEditName = nullptr;
  vcl::TTntEdit* TNTEditName = nullptr;
  TZORVColorCheck* CheckBoxSharing = nullptr;
  vcl::TTntLabel* TntLabelPassword = nullptr;
  TZORVEdit* ZORVEditPassword = nullptr;
  vcl::TTntEdit* TNTEditPassword = nullptr;
  vcl::TTntLabel* TntLabelBook = nullptr;
  TZORVComboBox* ZORVComboBoxBook = nullptr;
  vcl::TTntLabel* TntLabelSchool = nullptr;
  vcl::TTntLabel* TntLabelCourse = nullptr;
  vcl::TTntLabel* TntLabelTeacher = nullptr;
  TZORVSimpleLabel* TntLabelSavedSchool = nullptr;
  TZORVSimpleLabel* TntLabelSavedCourse = nullptr;
  TZORVSimpleLabel* TntLabelSavedTeacher = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButton1 = nullptr;

  // 1: the properties of a new lesson, 2: of an existing one.
  int32_t Mode = 1;
  // -1 while a new lesson has none yet.
  int64_t LessonId = -1;
  int32_t SortNumber = -1;
  // Set while a save runs; the page's buttons do nothing meanwhile.
  bool Saving = false;

 private:
  bool SaveNew(const WideString& name);
  bool SaveExisting(const WideString& name);
  // The largest value of a column of the learner's lessons: true with the reply's one field
  // (empty when there is none), false when there was no such reply.
  static bool ReadMaximum(const char* column, AnsiString& field);
  TTools Tools;
};

extern TFrame4_2_1* Frame4_2_1;
