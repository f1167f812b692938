#pragma once
// TFrame1: the learning launcher. One instance, created hidden at start-up into the page panel and
// reached through Frame1. The learner ticks the lessons to learn (the lesson's selected mark, kept
// in the lesson files and on the server), picks a learning mode and the options, and opens the
// drill page of that mode; the question pickers read the two only-options at every draw.
#include <cstdint>
#include <functional>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/drills/questions/QuestionTools.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFormZORVDrills;
class TLessonTools;

// What the launcher needs of the main window; read at every call (the stores change at login).
// Page navigation goes through TMainWindowServices.
struct TLauncherContext {
  std::function<TLessonTools*()> LessonTools;
  std::function<TFormZORVDrills*()> Drills;
  // The three-letter code of the learned language ("ENG").
  std::function<AnsiString()> LearnedLangCode;
  std::function<int32_t()> TrainingLevel;
  // The current training's INI file, which keeps the first-character option.
  std::function<WideString()> TrainingIniPath;
  // Message windows by key; Question answers 1 Yes, 2 No.
  std::function<void(const AnsiString& key)> Message;
  std::function<void(const AnsiString& key)> Error;
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // Sent to the server without waiting for an answer.
  std::function<void(const AnsiString& statement)> ExecSQLAsync;
};

class TFrame1 : public vcl::TFrame {
  VCL_CLASS(TFrame1)
 public:
  // Rows of the lesson grid in view: the last selected lesson is put on the lowest one.
  static constexpr int kVisibleRows = 11;

  explicit TFrame1(vcl::TComponent* AOwner);

  TLauncherContext Context;

  // Fills the page; run each time the learning page is shown. Always true.
  bool Init();
  // Selects or unselects the lesson of a grid row, in the lesson files first.
  void ToggleLesson(int row);
  // The two only-options as the question pickers read them.
  TQuestionOptions QuestionOptions() const;
  int LessonCount() const { return lessonCount_; }

  void ZORVColorButtonNextClick(vcl::TObject* Sender);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);
  void ZORVColorRadio0Click(vcl::TObject* Sender);  // also ZORVColorRadio10
  void ZORVColorRadio1Click(vcl::TObject* Sender);
  void ZORVColorRadio2Click(vcl::TObject* Sender);
  void ZORVColorRadio3Click(vcl::TObject* Sender);
  void ZORVColorRadio4DSTClick(vcl::TObject* Sender);
  void ZORVColorRadio4SRCClick(vcl::TObject* Sender);
  void ZORVColorRadio5Click(vcl::TObject* Sender);
  void ZORVColorRadio6Click(vcl::TObject* Sender);
  void ZORVColorRadio7Click(vcl::TObject* Sender);
  void ZORVColorRadio8Click(vcl::TObject* Sender);
  void ZORVColorRadio9Click(vcl::TObject* Sender);
  void CheckBoxOnlyErrorClick(vcl::TObject* Sender);
  void CheckBoxOnlySelLessonClick(vcl::TObject* Sender);
  void CheckBoxShowFirstCharClick(vcl::TObject* Sender);
  void ZORVColorButton1Click(vcl::TObject* Sender);

  vcl::TTntLabel* TntLabelModes = nullptr;
  TZORVColorRadio* ZORVColorRadio0 = nullptr;
  TZORVColorRadio* ZORVColorRadio10 = nullptr;
  TZORVColorRadio* ZORVColorRadio1 = nullptr;
  TZORVColorRadio* ZORVColorRadio2 = nullptr;
  TZORVColorRadio* ZORVColorRadio9 = nullptr;
  TZORVColorRadio* ZORVColorRadio3 = nullptr;
  TZORVColorRadio* ZORVColorRadio4DST = nullptr;
  TZORVColorRadio* ZORVColorRadio4SRC = nullptr;
  TZORVColorRadio* ZORVColorRadio5 = nullptr;
  TZORVColorRadio* ZORVColorRadio6 = nullptr;
  TZORVColorRadio* ZORVColorRadio7 = nullptr;
  TZORVColorRadio* ZORVColorRadio8 = nullptr;
  vcl::TTntLabel* TntLabelLessons = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  vcl::TTntMemo* TntMemoGridMsg = nullptr;
  vcl::TTntLabel* TntLabelSettings = nullptr;
  TZORVColorCheck* CheckBoxOnlyError = nullptr;
  TZORVColorCheck* CheckBoxOnlySelLesson = nullptr;
  TZORVColorCheck* CheckBoxShowFirstChar = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  TZORVColorButton* ZORVColorButton1 = nullptr;

 private:
  // How a mode sets the options: the first mode and pronunciation use none, the typed-answer
  // modes all three, the others the two only-options.
  enum class TOptionUse { None, All, OnlyOptions };
  void UseOptions(TOptionUse use);

  int lessonCount_ = 0;
};

extern TFrame1* Frame1;
