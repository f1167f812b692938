#pragma once
// TFrame4_2: the lesson composer. The left half searches the learner's dictionary, the right half is
// the lesson's word list; words move across by buttons, keys and drag and drop. Mode 1 collects the
// words of a new lesson for the properties page; mode 2 rewrites an existing lesson's items. One
// instance, created hidden at start-up into the page panel and reached through Frame4_2.
//
// User-interface thread only.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "client/controls/ZORVColorButton.h"
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/controls/ZORVGrid.h"
#include "client/controls/ZORVPanel.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"

class TFrame4_2 : public vcl::TFrame {
  VCL_CLASS(TFrame4_2)
 public:
  static constexpr int32_t kMaxRows = 1000;
  static constexpr int32_t kMaxItems = 4000;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr int32_t kTypingLimit = 40;
  static constexpr int32_t kMaxSearchWords = 1000;
  static constexpr int32_t kMaxSearchIds = 32000;

  explicit TFrame4_2(vcl::TComponent* AOwner);

  // Prepares the page for a new lesson (mode 1, empty name, id 0) or an existing one (mode 2).
  // False only in mode 2 when the lesson's items cannot be read: the page must not open then, or a
  // save would replace the lesson's items with an empty list.
  bool Init(int32_t mode, const WideString& lessonName, int64_t lessonId);

  void TNTEditSearchChange(vcl::TObject* Sender);
  // Sender given (the timer, the topic combo): the result is capped while typing.
  void TimerSearchTimer(vcl::TObject* Sender);
  void ZORVComboBox1Change(vcl::TObject* Sender);
  void ZORVGrid1Click(vcl::TObject* Sender);
  void ZORVGrid2Click(vcl::TObject* Sender);
  void TntScrollBar1Change(vcl::TObject* Sender);
  void TntScrollBar2Change(vcl::TObject* Sender);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid2MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1KeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void ZORVGrid2KeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void ZORVGrid1KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid2KeyPress(vcl::TObject* Sender, char16_t& Key);
  void ZORVGrid1DragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State,
                         bool& Accept);
  void ZORVGrid2DragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State,
                         bool& Accept);
  void ZORVColorButtonCopyDragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State,
                                   bool& Accept);
  void ZORVColorButtonDeleteDragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y,
                                     vcl::TDragState State, bool& Accept);
  void ZORVGrid1DragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
  void ZORVGrid2DragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
  void ZORVColorButtonCopyDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
  void ZORVColorButtonDeleteDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
  void ZORVGrid1EndDrag(vcl::TObject* Sender, vcl::TObject* Target, int X, int Y);
  void ZORVGrid2EndDrag(vcl::TObject* Sender, vcl::TObject* Target, int X, int Y);
  void ZORVColorButtonCopyClick(vcl::TObject* Sender);
  void ZORVColorButtonDeleteClick(vcl::TObject* Sender);
  void ZORVGrid2DblClick(vcl::TObject* Sender);
  void ZORVColorButton2Click(vcl::TObject* Sender);
  void ZORVColorButtonNextClick(vcl::TObject* Sender);

  // ---- Adding and correcting words (Frame4_2Words.cpp) ----
  static constexpr UINT WM_MODIFYWORD = WM_APP + 400;
  // The learned-language translation takes one of a word's 32 places.
  static constexpr int32_t kMaxOwnTranslations = TWordLine::kMaxSrcIds - 1;
  void ZORVColorButtonAddClick(vcl::TObject* Sender);
  // Posts WM_MODIFYWORD, so the double click ends before the dialog opens.
  void ZORVGrid1DblClick(vcl::TObject* Sender);
  void Dispatch(TMessage& message) override;
  void OnModifyWordMessage(TMessage& message);
  // Row i of DictRows: a common-dictionary word's own synonyms, or the learner's own word.
  void ModifySynonym(int32_t i);
  void ModifyWord(int32_t i);

  void ShowDictRows();
  void ShowLessonRows();
  bool LessonHasWord(int64_t wordId) const;
  // Adds grid row r of the dictionary grid; false only when the lesson is full.
  bool AddRowToLesson(int32_t r);
  void RemoveLessonRow(int32_t i);
  void RemoveDictRow(int32_t i);
  void SelectDictRows(int32_t row, vcl::TShiftState Shift, bool fromMouse);
  void SelectLessonRows(int32_t row, vcl::TShiftState Shift, bool fromMouse);

  vcl::TTntLabel* TntLabel1 = nullptr;
  TZORVComboBox* ZORVComboBox1 = nullptr;
  vcl::TTntLabel* TntLabel2 = nullptr;
  TZORVEdit* ZORVEditSearch = nullptr;
  vcl::TTntEdit* TNTEditSearch = nullptr;
  TZORVColorButton* ZORVColorButtonAdd = nullptr;
  TZORVGrid* ZORVGrid1 = nullptr;
  TZORVColorButton* ZORVColorButtonCopy = nullptr;
  vcl::TTntScrollBar* TntScrollBar1 = nullptr;
  vcl::TTntRichEdit* TntRichEdit1 = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelLessonName = nullptr;
  vcl::TTntLabel* TntLabel3 = nullptr;
  TZORVGrid* ZORVGrid2 = nullptr;
  TZORVColorButton* ZORVColorButtonDelete = nullptr;
  vcl::TTntScrollBar* TntScrollBar2 = nullptr;
  vcl::TTntRichEdit* TntRichEdit2 = nullptr;
  TZORVColorButton* ZORVColorButton2 = nullptr;
  TZORVColorButton* ZORVColorButtonNext = nullptr;
  vcl::TTimer TimerSearch;

  int32_t DictAnchorRow = 1;
  int32_t LessonAnchorRow = 1;
  TTools Tools;
  int32_t Mode = 1;
  int64_t LessonId = 0;
  std::vector<TWordLine> DictRows;
  std::vector<TWordLine> LessonRows;
  int32_t DictRowCount = 0;
  int32_t LessonRowCount = 0;
  // Raised by every change of the lesson's word list; lowered when the composer is prepared and
  // when its changes were saved or handed on to the properties page.
  bool Changed = false;
  int32_t ItemIdCount = 0;
  std::vector<int64_t> ItemIds;
  int32_t WorkIdCount = 0;
  std::vector<int64_t> WorkIds;
  TWordLine WorkRow;
  // Mode 2: the lesson's items no row shows (translations the dictionary does not know yet, words
  // beyond the last row), in lesson order; a save writes them back after the shown ones, so that
  // a lesson never loses a word it cannot show.
  int32_t KeptIdCount = 0;
  std::vector<int64_t> KeptIds;
  // Mode 2: ids a lesson row held before a word correction and no longer shows (other learners'
  // synonyms of a taken-over lesson), by the word id of that row: a save keeps them while the row
  // stays, and they leave with it.
  std::unordered_map<int64_t, std::vector<int64_t>> RowKeptIds;
  // The ids of the topic combo's entries (0: no filter), whole, beside its 32-bit item values.
  std::vector<int64_t> TopicIds;
  // Set while a save waits for the gateway; the page's buttons do nothing meanwhile.
  bool Saving = false;
  // Counts the times the composer was prepared: an action that waited (a dialog, the gateway)
  // goes on only on the composer it started on.
  uint32_t Openings = 0;

 private:
  void SelectRows(TZORVGrid* grid, int32_t& anchor, int32_t row, vcl::TShiftState Shift, bool fromMouse);
  void GridKeyDown(TZORVGrid* grid, int32_t count, uint16_t& Key, vcl::TShiftState Shift, bool lessonGrid);
  void PlayRow(const TWordLine& row);
  void ShowRows(TZORVGrid* grid, vcl::TTntScrollBar* bar, const std::vector<TWordLine>& rows, int32_t count);
  void ShowCurrent(TZORVGrid* grid, vcl::TTntScrollBar* bar, vcl::TTntRichEdit* edit,
                   const std::vector<TWordLine>& rows, int32_t count);
  void ResetGrid(TZORVGrid* grid);
  void PlaceCursor(const WideString& text);
  // The drop on the lesson grid; the copy button runs it too.
  void CopyToLesson();
  // The Delete key on the lesson grid; the delete button runs it too.
  void RemoveFromLesson();
  // Mode 2: the lesson's items rewritten locally and on the server; false after a failure.
  bool SaveLesson();
  void CreateWord(const WideString& learned, const std::vector<WideString>& synonyms);
  // A correction acts on the row copied when its dialog opened; the lists are looked up again by
  // the word afterwards, since the dialog's message loop may have searched anew meanwhile.
  void DeleteWord(const TWordLine& row);
  void ReplaceWord(const TWordLine& row, const WideString& learned, const std::vector<WideString>& synonyms);
  // The index in DictRows of word wordId's row; -1 when it is not listed.
  int32_t DictRowOfWord(int64_t wordId) const;
  // After a correction: the dictionary row of word key, when still listed, and every lesson row of
  // it, from WorkIds. The old lesson row's ids that the new row lacks and the correction did not
  // take out of the lessons (other learners' synonyms of a taken-over lesson) stay with the row in
  // RowKeptIds.
  void RebuildRows(int64_t key, const std::vector<int64_t>& removed);
  // The current-row rule after rows were removed from a grid.
  void KeepCurrentRow(TZORVGrid* grid, int32_t count, int32_t& anchor);
};

extern TFrame4_2* Frame4_2;
