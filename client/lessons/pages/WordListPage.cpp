/*
 * Builds the word grid frame that the word pages share, and shows the selected row's entry, voice
 * and picture. The constructor creates the grid, scroll bar, entry view, picture, click timer and
 * web-dictionary menu, and wires their events to the methods below. A page fills the list by
 * calling ResetGrid, then AppendRow for each row, then FillGrid. A click clears the details and
 * restarts a 300 ms timer; when it fires, TimerClickTimer reads the word from the store reached
 * through WordPagesContext and renders it. A header press sorts rows_ and refills the grid, and
 * the grid row and the scroll bar position follow each other.
 */
#include "client/lessons/pages/WordListPage.h"

#include <algorithm>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "platform/vcl/Strings.h"

// A function-local static, made on the first call and shared by every page; each use below checks
// a callback before calling it, so an unset one is skipped.
TWordPagesContext& WordPagesContext() {
  static TWordPagesContext context;
  return context;
}

using pagelayout::Make;

TWordListPage::TWordListPage(vcl::TComponent* AOwner, const char* name, int gridTop, int detailsTop)
    : vcl::TFrame(AOwner), rows_(kMaxRows), wordRows_(kMaxRows) {
  SetUpPageFrame(this, name);
  // With the widths 157, 207 and 234 the grid is 602 pixels wide, and 10 rows of 21 pixels (20
  // plus the grid line) plus 1 make it 211 pixels high.
  const int gridWidth = kColWidths[0] + kColWidths[1] + kColWidths[2] + 4;
  const int gridHeight = kMinGridRows * (kRowHeight + 1) + 1;
  ZORVGrid1 = Make<TZORVGrid>(this, this, "ZORVGrid1", 8, gridTop, gridWidth, gridHeight);
  ZORVGrid1->SetColCount(3);
  ZORVGrid1->SetFixedCols(0);
  ZORVGrid1->SetRowCount(kMinGridRows);
  ZORVGrid1->SetFixedRows(1);
  ZORVGrid1->SetDefaultRowHeight(kRowHeight);
  ZORVGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect, vcl::goColSizing});
  ZORVGrid1->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kColWidths[c]);
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  ZORVGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseDown(s, b, sh, x, y);
  };
  ZORVGrid1->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { ZORVGrid1KeyDown(s, k, sh); };

  TntScrollBar = Make<vcl::TTntScrollBar>(this, this, "TntScrollBar", 8 + gridWidth, gridTop, 17, gridHeight);
  TntScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  // The bounds are set again after the kind so that the bar keeps its width of 17 and the grid's
  // height.
  TntScrollBar->SetBounds(8 + gridWidth, gridTop, 17, gridHeight);
  // Position 1 in a range of 1 to 1 until FillGrid widens the maximum to the row count.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(8);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };

  // The entry view is 168 pixels narrower than the grid, and the picture's right edge lines up
  // with the scroll bar's: with a 602-pixel grid the view spans 8 to 442, the picture 467 to 627
  // and the bar 610 to 627.
  TntRichEdit = Make<vcl::TTntRichEdit>(this, this, "TntRichEdit", 8, detailsTop, gridWidth - 168, 120);
  TntRichEdit->SetReadOnly(true);
  TntRichEdit->SetScrollBars(vcl::ssVertical);
  Image = Make<vcl::TTntImage>(this, this, "Image", 8 + gridWidth - 160 + 17, detailsTop, 160, 120);
  Image->SetStretch(true);

  // Rows passed over quickly do not each load the store and play a voice; only a selection that
  // stays for 300 ms does.
  TimerClick.SetInterval(300);
  TimerClick.SetEnabled(false);
  TimerClick.SetOnTimer([this](vcl::TObject* s) { TimerClickTimer(s); });

  TntPopupMenuWebDic = vcl::New<vcl::TTntPopupMenu>(this);
  TntPopupMenuWebDic->SetName("TntPopupMenuWebDic");
  TntPopupMenuWebDic->SetAutoPopup(false);
  // Each entry names the member that receives the item, its component name, its caption and its
  // click handler, so that the loop below builds both items the same way.
  const struct {
    vcl::TTntMenuItem* TWordListPage::*member;
    const char* name;
    const char* caption;
    void (TWordListPage::*click)(vcl::TObject*);
  } items[] = {
      {&TWordListPage::JumpToTheFreeDictionary, "JumpToTheFreeDictionary", "Ugrás: The Free Dictionary",
       &TWordListPage::JumpToTheFreeDictionaryClick},
      {&TWordListPage::JumpToLongman, "JumpToLongman", "Ugrás: Longman", &TWordListPage::JumpToLongmanClick},
  };
  for (const auto& i : items) {
    auto* item = vcl::New<vcl::TTntMenuItem>(this);
    item->SetName(i.name);
    item->SetCaption(vcl::Utf8ToWide(i.caption));
    // The handler pointer is captured by value, so each item keeps its own method after the loop
    // variable has moved on.
    item->OnClick = [this, click = i.click](vcl::TObject* s) { (this->*click)(s); };
    TntPopupMenuWebDic->Items()->Add(item);
    this->*i.member = item;
  }
  // The menu is attached with AutoPopup off, so a right click opens it only after
  // EnableWebMenu(true).
  ZORVGrid1->SetPopupMenu(TntPopupMenuWebDic);
}

void TWordListPage::EnableWebMenu(bool english) { TntPopupMenuWebDic->SetAutoPopup(english); }

// The first two header cells come from the context's language codes and stay empty when a callback
// is unset; the third is the translated key, or the key itself when there is no Translator.
void TWordListPage::ResetGrid(const AnsiString& header3Key) {
  ZORVGrid1->SetRowCount(kMinGridRows);
  ZORVGrid1->SetTopRow(1);
  const TWordPagesContext& c = WordPagesContext();
  ZORVGrid1->SetCells(0, 0, vcl::AnsiToWide(c.LearnedLangCode ? c.LearnedLangCode() : AnsiString()));
  ZORVGrid1->SetCells(1, 0, vcl::AnsiToWide(c.OwnLangCode ? c.OwnLangCode() : AnsiString()));
  ZORVGrid1->SetCells(2, 0, Translator ? Translator->Translate(header3Key) : vcl::AnsiToWide(header3Key));
  for (int r = 1; r < kMinGridRows; ++r)
    for (int col = 0; col < 3; ++col) ZORVGrid1->SetCells(col, r, WideString());
  // Column widths are restored because goColSizing lets the user drag them.
  for (int col = 0; col < 3; ++col) ZORVGrid1->SetColWidths(col, kColWidths[col]);
  // The old rows stay in rows_, but with the count at 0 the next AppendRow writes index 0 again.
  rowCount_ = 0;
}

bool TWordListPage::AppendRow(const TWordLine& line, const WideString& lessonName, int32_t lessonSort,
                              int32_t limit) {
  // The capacity is the lesser of limit and kMaxRows: a limit of 5000 stops at 1000 rows, and a
  // limit of 0 or less appends nothing.
  if (rowCount_ >= std::min(limit, kMaxRows)) return false;
  SpcLine& row = rows_[static_cast<size_t>(rowCount_)];
  row.WordId = line.WordId;
  row.DstId = line.DstId;
  // The count is clamped into 0..kMaxSrcIds so copy_n stays inside both arrays; a negative count
  // copies nothing.
  row.SrcCount = std::clamp(line.SrcCount, 0, TWordLine::kMaxSrcIds);
  std::copy_n(line.SrcIds.begin(), row.SrcCount, row.SrcIds.begin());
  row.DstText = line.DstText;
  row.DstMarked = line.DstMarked;
  row.SrcText = line.SrcText;
  row.SrcMarked = line.SrcMarked;
  row.LessonName = lessonName;
  row.LessonSort = lessonSort;
  // The making order is kept so that a page that sorts column 2 by RowNumber can bring it back
  // after other sorts.
  row.RowNumber = rowCount_;
  ++rowCount_;
  return true;
}

void TWordListPage::FillGrid() {
  // Up to 8 rows fit in the fixed 10 grid rows (header plus 9). From 9 rows on, the grid has one
  // row per list row plus the header: 25 rows give 26 grid rows.
  if (rowCount_ < 9) {
    ZORVGrid1->SetRowCount(kMinGridRows);
    ZORVGrid1->SetTopRow(1);
  } else {
    ZORVGrid1->SetRowCount(rowCount_ + 1);
  }
  // Blanking the first nine data rows removes texts left from a longer earlier list; any rows past
  // these are overwritten below or cut off by SetRowCount.
  for (int r = 1; r < kMinGridRows; ++r)
    for (int col = 0; col < 3; ++col) ZORVGrid1->SetCells(col, r, WideString());
  for (int32_t i = 0; i < rowCount_; ++i) {
    const SpcLine& row = rows_[static_cast<size_t>(i)];
    ZORVGrid1->SetCells(0, i + 1, row.DstMarked);
    ZORVGrid1->SetCells(1, i + 1, row.SrcMarked);
    ZORVGrid1->SetCells(2, i + 1, row.LessonName);
  }
  // The range is 1..rowCount_, so a bar position equals a grid row number; it is at least 1 so
  // that an empty list still keeps a valid range.
  TntScrollBar->SetParams(1, TntScrollBar->Min(), std::max(rowCount_, 1));
}

// True when first belongs after second in the column's order, so the sort below gives ascending
// order.
bool TWordListPage::RowAfter(const SpcLine& first, const SpcLine& second, int32_t column) const {
  switch (column) {
    case 0: return TDataTools::CompareHeadwords(first.DstText, second.DstText) > 0;
    case 1: return vcl::WideCompareText(first.SrcText, second.SrcText) > 0;
    case 2:
      // Both branches compare ascending: a row with LessonSort 3 comes after one with LessonSort
      // 1.
      return sortColumn2ByRowNumber_ ? second.RowNumber < first.RowNumber : second.LessonSort < first.LessonSort;
    default: return false;
  }
}

void TWordListPage::SortRows(int32_t column) {
  // Any column outside 0..2 leaves the rows as they are.
  if (column < 0 || column > 2) return;
  // The order an exchange sort of neighbours gives: stable, a row moves only past rows that
  // should come before it.
  std::stable_sort(rows_.begin(), rows_.begin() + rowCount_,
                   [this, column](const SpcLine& a, const SpcLine& b) { return RowAfter(b, a, column); });
}

void TWordListPage::SortByHeader(int column) {
  const TWordPagesContext& c = WordPagesContext();
  // The hourglass covers the sort and the refill, which may take a while with up to 1000 rows.
  if (c.Busy) c.Busy(true);
  SortRows(column);
  FillGrid();
  ZORVGrid1->SetTopRow(1);
  // The selection after a sort always plays the voice.
  PlayVoice = true;
  ZORVGrid1->SetRow(1);  // starts the details as a click does
  if (c.Busy) c.Busy(false);
}

// The sender is ignored, so a null sender runs the same path as a real click.
void TWordListPage::StartDetails() { ZORVGrid1Click(nullptr); }

void TWordListPage::ZORVGrid1Click(vcl::TObject*) {
  // The details clear at once. Turning the timer off and on restarts its 300 ms count, so only the
  // last of several quick clicks loads details.
  TTools::ClearRichEdit(TntRichEdit);
  Image->Picture()->SetGraphic(nullptr);
  TimerClick.SetEnabled(false);
  TimerClick.SetEnabled(true);
  // With the bar already at the grid row, TntScrollBarChange finds them equal and does not set the
  // row again.
  TntScrollBar->SetPosition(ZORVGrid1->Row());
}

void TWordListPage::TimerClickTimer(vcl::TObject*) {
  // The timer is one-shot: it is stopped before any work.
  TimerClick.SetEnabled(false);
  // A frame that is not shown loads nothing; PlayVoice and the bar position are then left as they
  // were.
  if (!Parent()) return;
  const int selected = ZORVGrid1->Row();
  const TWordPagesContext& c = WordPagesContext();
  // A row outside 1..rowCount_ clears the details, for example the blank row 1 of an empty list.
  if (selected < 1 || selected > rowCount_) {
    TTools::ClearRichEdit(TntRichEdit);
    Image->Picture()->SetGraphic(nullptr);
  } else {
    const SpcLine& row = rows_[static_cast<size_t>(selected - 1)];
    // Without a store, the part of speech stays 0 and the texts stay empty, but the entry is still
    // rendered.
    TDataTools* data = c.DataTools ? c.DataTools() : nullptr;
    int32_t partOfSpeech = 0;
    WideString explanation, example, grammar;
    if (data) {
      data->GetWordInfo(nullptr, nullptr, row.WordId, &partOfSpeech, nullptr);
      data->GetDstTranslation(nullptr, nullptr, row.DstId, nullptr, nullptr, &explanation, &example, &grammar,
                              nullptr);
    }
    const AnsiString learned = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
    Tools.RenderDictEntry(learned, TntRichEdit, 1, partOfSpeech, WideString(), grammar, explanation, example);
    // The browser page plays the voice every time, and the dictionary page plays it only while
    // PlayVoice is set.
    if ((voiceAlways_ || PlayVoice) && c.PlayWordSound) c.PlayWordSound(row.SrcIds.data(), row.SrcCount, row.DstId);
    if (c.ShowWordPicture) c.ShowWordPicture(Image, row.WordId);
  }
  // Only the automatic selection after a search that matched nothing is silent.
  PlayVoice = true;
  TntScrollBar->SetPosition(selected);
}

void TWordListPage::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  int col = -1, row = -1;
  // Both start at -1, so a press outside every cell does not count as a header press; only row 0
  // with a real column sorts.
  ZORVGrid1->MouseToCell(X, Y, col, row);
  if (row == 0 && col >= 0) SortByHeader(col);
}

void TWordListPage::ZORVGrid1KeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState) {
  // Pressing Ctrl loads the details at once, with the voice, without waiting for the timer;
  // setting Key to 0 keeps the grid from handling the key as well.
  if (Key != 17) return;  // Ctrl
  PlayVoice = true;
  TimerClickTimer(nullptr);
  Key = 0;
}

void TWordListPage::TntScrollBarChange(vcl::TObject*) {
  const int row = TntScrollBar->Position();
  // The grid row moves only when it differs and lies inside the data rows 1..RowCount-1, so a
  // position left over from a longer list is ignored.
  if (row != ZORVGrid1->Row() && row >= 1 && row < ZORVGrid1->RowCount()) ZORVGrid1->SetRow(row);
}

void TWordListPage::OpenSelectedWord(const std::function<void(const WideString&)>& open) {
  const int selected = ZORVGrid1->Row();
  // Nothing happens when no data row is selected or when the page has no handler for that
  // dictionary.
  if (selected < 1 || selected > rowCount_ || !open) return;
  open(rows_[static_cast<size_t>(selected - 1)].DstText);
}

void TWordListPage::JumpToTheFreeDictionaryClick(vcl::TObject*) {
  OpenSelectedWord(WordPagesContext().OpenFreeDictionary);
}

void TWordListPage::JumpToLongmanClick(vcl::TObject*) { OpenSelectedWord(WordPagesContext().OpenLongmanDictionary); }
