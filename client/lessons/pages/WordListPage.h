#pragma once
// TWordListPage: the word grid shared by the dictionary page (TFrame5) and the lesson-words browser
// (TFrame1_0): the rows (SpcLine), the grid with its scroll bar, the entry, voice and picture of the
// selected row after a pause, the Ctrl key, the header-click sort and the web-dictionary menu. The
// pages add how the rows are made (a search, or the selected lessons).
//
// User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/controls/ZORVGrid.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/Tools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"

class TDataTools;

// What the two pages need of the main window; read at every call (the stores change at login).
struct TWordPagesContext {
  std::function<TDataTools*()> DataTools;
  std::function<TLessonTools*()> LessonTools;
  // The word rows (BuildWordRows).
  std::function<TFormZORVDrills*()> Drills;
  std::function<int32_t()> UserLangId;
  // Three-letter codes of the learned and the own language ("ENG", "HUN").
  std::function<AnsiString()> LearnedLangCode;
  std::function<AnsiString()> OwnLangCode;
  // The word's voices (own-language ids, then the learned-language one), without waiting.
  std::function<void(const int64_t* ids, int32_t count, int64_t dstId)> PlayWordSound;
  std::function<void(vcl::TImage* image, int64_t wordId)> ShowWordPicture;
  std::function<void(const WideString& word)> OpenFreeDictionary;
  std::function<void(const WideString& word)> OpenLongmanDictionary;
  // The hourglass cursor on (true) and back (false).
  std::function<void(bool busy)> Busy;
};
TWordPagesContext& WordPagesContext();

// One grid row.
struct SpcLine {
  int64_t WordId = 0;
  int64_t DstId = 0;
  // The row's own copy of its own-language ids, so that sorting moves them with the row.
  std::array<int64_t, TWordLine::kMaxSrcIds> SrcIds{};
  int32_t SrcCount = 0;
  WideString DstText;
  WideString DstMarked;
  WideString SrcText;
  WideString SrcMarked;
  WideString LessonName;
  int32_t LessonSort = 0;
  int32_t RowNumber = 0;
};

class TWordListPage : public vcl::TFrame {
  VCL_CLASS(TWordListPage)
 public:
  static constexpr int32_t kMaxRows = 1000;
  static constexpr int kRowHeight = 20;
  static constexpr int kMinGridRows = 10;
  static constexpr int kColWidths[3] = {157, 207, 234};
  // The sort cursor over the grid's header, loaded by the main window at start-up.
  static constexpr vcl::TCursor crSort = 1;

  // Writes the rows into the grid and sets the scroll bar.
  void FillGrid();
  // Orders the rows by column 0 (headwords), 1 (own-language texts) or 2 (the page's lesson order);
  // equal rows keep their order.
  void SortRows(int32_t column);
  // The web menu opens on its own only while the learned language is "ENG".
  void EnableWebMenu(bool english);

  void ZORVGrid1Click(vcl::TObject* Sender);
  void TimerClickTimer(vcl::TObject* Sender);
  void ZORVGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1KeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void TntScrollBarChange(vcl::TObject* Sender);
  void JumpToTheFreeDictionaryClick(vcl::TObject* Sender);
  void JumpToLongmanClick(vcl::TObject* Sender);

  TZORVGrid* ZORVGrid1 = nullptr;
  vcl::TTntScrollBar* TntScrollBar = nullptr;
  vcl::TTntRichEdit* TntRichEdit = nullptr;
  vcl::TTntImage* Image = nullptr;
  vcl::TTimer TimerClick;
  vcl::TTntPopupMenu* TntPopupMenuWebDic = nullptr;
  vcl::TTntMenuItem* JumpToTheFreeDictionary = nullptr;
  vcl::TTntMenuItem* JumpToLongman = nullptr;

  const std::vector<SpcLine>& Rows() const { return rows_; }
  int32_t RowCount() const { return rowCount_; }

 protected:
  // gridTop: where the grid stands; detailsTop: where the entry view and the picture stand.
  TWordListPage(vcl::TComponent* AOwner, const char* name, int gridTop, int detailsTop);

  // How the page differs: column 2 sorts by lesson sort number (dictionary) or by the order the
  // rows were made in (browser); the voice follows PlayVoice (dictionary) or always plays.
  bool sortColumn2ByRowNumber_ = false;
  bool voiceAlways_ = false;
  bool PlayVoice = true;

  // The grid emptied to its 10 rows with the header texts, the row count 0.
  void ResetGrid(const AnsiString& header3Key);
  // Appends a row made from a work row while fewer than limit rows exist; false when full.
  bool AppendRow(const TWordLine& line, const WideString& lessonName, int32_t lessonSort, int32_t limit);
  // The details of the selected row, as after a click.
  void StartDetails();
  // A header press: sorts by the column, refills and selects row 1 at the top.
  void SortByHeader(int column);

  TTools Tools;
  std::vector<TLesson> lessons_;
  std::vector<SpcLine> rows_;
  int32_t rowCount_ = 0;
  std::vector<TWordLine> wordRows_;
  int32_t wordRowCount_ = 0;

 private:
  bool RowAfter(const SpcLine& first, const SpcLine& second, int32_t column) const;
  // The learned-language text of the selected row to a web dictionary; nothing without one.
  void OpenSelectedWord(const std::function<void(const WideString&)>& open);
};
