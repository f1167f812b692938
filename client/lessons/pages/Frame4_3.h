#pragma once
// TFrame4_3: the take-over page: searches the lessons other learners of the same language shared,
// shows a lesson's words, and copies the ticked lessons into the learner's own, on the server and
// in the lesson store. One instance, created hidden at start-up into the page panel and reached
// through Frame4_3.
//
// A lesson's access password is compared on the server: the search asks only whether there is
// one, and the client sends what the learner typed. User-interface thread only.
#include <array>
#include <cstdint>

#include "client/controls/ZORVButton.h"
#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVColorRadio.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFrame4_3 : public vcl::TFrame {
  VCL_CLASS(TFrame4_3)
 public:
  static constexpr int32_t kMaxResults = 100;
  // Grid rows below the header that a short result keeps.
  static constexpr int32_t kEmptyGridRows = 12;

  explicit TFrame4_3(vcl::TComponent* AOwner);

  // Resets the page before the lesson menu shows it; always true (the menu keeps itself on false).
  bool Init();
  void LoadBooks();
  // Lists the lessons of a comma-separated list of decimal ids and ticks every found row.
  void SearchLessonsById(const AnsiString& ids);
  void RunSearch(const AnsiString& statement);
  void ShowResults();

  void ZORVColorButtonSearchClick(vcl::TObject* Sender);
  void ZORVColorButtonClearClick(vcl::TObject* Sender);
  void ZORVColorButtonBackClick(vcl::TObject* Sender);
  // With a sender it asks first; without one (the server command) it does not.
  void ZORVColorButtonImportClick(vcl::TObject* Sender);
  void ButtonSelectionONOFFClick(vcl::TObject* Sender);
  void TNTEditSearchChange(vcl::TObject* Sender);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1DblClick(vcl::TObject* Sender);
  void TntScrollBarChange(vcl::TObject* Sender);

  // The result table: row r of the grid (r >= 1) shows entry r-1.
  std::array<WideString, kMaxResults> UserNames, LessonNames, Books, Schools, Courses, Teachers;
  std::array<int64_t, kMaxResults> LessonIds{};
  std::array<bool, kMaxResults> HasPassword{};
  int32_t ResultCount = 0;
  // The next click of the select-all button ticks every row (false: clears every tick).
  bool SelectAllNext = false;

  vcl::TTntLabel* TntLabelUserName = nullptr;
  vcl::TTntLabel* TntLabelLessonName = nullptr;
  vcl::TTntLabel* TntLabelBook = nullptr;
  vcl::TTntLabel* TntLabelSchool = nullptr;
  vcl::TTntLabel* TntLabelCourse = nullptr;
  vcl::TTntLabel* TntLabelTeacher = nullptr;
  vcl::TTntEdit* TNTEditUserName = nullptr;
  vcl::TTntEdit* TNTEditLessonName = nullptr;
  TZORVComboBox* ZORVComboBoxBook = nullptr;
  vcl::TTntEdit* TNTEditSchool = nullptr;
  vcl::TTntEdit* TNTEditCourse = nullptr;
  vcl::TTntEdit* TNTEditTeacher = nullptr;
  TZORVColorCheck* CheckBoxNoPassWord = nullptr;
  TZORVColorButton* ZORVColorButtonSearch = nullptr;
  TZORVColorButton* ZORVColorButtonClear = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  TZORVSystemButton* ButtonSelectionONOFF = nullptr;
  vcl::TTntLabel* TntLabelDetailBook = nullptr;
  vcl::TTntLabel* TntLabelDetailSchool = nullptr;
  vcl::TTntLabel* TntLabelDetailCourse = nullptr;
  vcl::TTntLabel* TntLabelDetailTeacher = nullptr;
  TZORVSimpleLabel* TntLabelSavedBook = nullptr;
  TZORVSimpleLabel* TntLabelSavedSchool = nullptr;
  TZORVSimpleLabel* TntLabelSavedCourse = nullptr;
  TZORVSimpleLabel* TntLabelSavedTeacher = nullptr;
  TZORVColorButton* ZORVColorButtonBack = nullptr;
  TZORVColorButton* ZORVColorButtonImport = nullptr;

 private:
  // The eight result fields from the three tables; the password itself never leaves the server.
  static AnsiString SelectPart();
  void UpdateImportButton();
  void ToggleRow(int row);
  // A listed lesson as it was when its take-over began: the password dialog's loop may list others.
  struct TListedLesson {
    int64_t Id = 0;
    WideString UserName, Name, Book;
    bool HasPassword = false;
  };
  TListedLesson Listed(int32_t entry) const;
  // One ticked lesson; every failure shows its message and ends only this lesson.
  void TakeOver(const TListedLesson& lesson, const WideString& school, const WideString& course,
                const WideString& teacher);
  // Asks for the lesson's password until the server accepts it; false: skip the lesson.
  bool AcceptPassword(const TListedLesson& lesson, AnsiString& accepted);
  // The lesson's learned-language items with every translation of their words in both languages,
  // and, with a password, only while the lesson still has it.
  AnsiString ItemQueryFrom(int64_t lessonId, const AnsiString* password) const;
  TTools Tools;
};

extern TFrame4_3* Frame4_3;
