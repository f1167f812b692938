/*
 * Runs the lesson word editor: a dictionary grid on the left, filled by search, and a lesson grid
 * on the right, each with a scroll bar, an entry view and a copy or delete button. Rows live in
 * fixed-size vectors with separate counts, and grid row r shows slot r-1 under the header. Init
 * resets everything; in mode 2 it loads an existing lesson's item ids into lesson rows and keeps
 * the ids no row shows. Copying, removing and dragging edit the lesson rows and set Changed. Next
 * either hands a new lesson on to Frame4_2_1 or, in mode 2, writes everything back through
 * SaveLesson, while Saving blocks edits.
 */
#include "client/lessons/pages/Frame4_2.h"

#include <algorithm>
#include <unordered_set>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/FlagScope.h"

TFrame4_2* Frame4_2 = nullptr;

using pagelayout::Make;
using pagelayout::Title;

namespace {

// A 99-pixel and a 190-pixel column plus 4 of border make kGridWidth 293. The height holds the
// header and kVisibleRows rows of 20 pixels, plus 4.
constexpr int kRowHeight = 20;
constexpr int kColWidths[2] = {99, 190};
constexpr int kGridWidth = kColWidths[0] + kColWidths[1] + 4;
constexpr int kGridHeight = (TFrame4_2::kVisibleRows + 1) * kRowHeight + 4;
constexpr int kGridTop = 96;
// These are the left edges of the dictionary and lesson columns of controls. Each column is
// kGridWidth plus a 17-pixel scroll bar, 310 pixels in all.
constexpr int kLeft1 = 8, kLeft2 = 330;

using lessonpages::Context;
using lessonpages::ShowError;

// Copies a row field by field, taking only the first SrcCount source ids; the target's slots past
// that keep whatever they held.
void CopyRow(TWordLine& to, const TWordLine& from) {
  to.WordId = from.WordId;
  to.DstId = from.DstId;
  to.SrcCount = from.SrcCount;
  std::copy_n(from.SrcIds.begin(), from.SrcCount, to.SrcIds.begin());
  to.DstText = from.DstText;
  to.DstMarked = from.DstMarked;
  to.SrcText = from.SrcText;
  to.SrcOwnText = from.SrcOwnText;
  to.SrcMarked = from.SrcMarked;
}

// Removes row i of rows[0..count), closing up the later ones.
void RemoveRow(std::vector<TWordLine>& rows, int32_t& count, int32_t i) {
  // Out-of-range indices do nothing. Example: with count 3 and i 0, row 1 is copied to 0 and row 2
  // to 1, then count becomes 2; slot 2 keeps its old data but lies past the count.
  if (i < 0 || i >= count) return;
  for (int32_t k = i; k + 1 < count; ++k) CopyRow(rows[static_cast<size_t>(k)], rows[static_cast<size_t>(k + 1)]);
  --count;
}

// Builds a two-column grid with one fixed header row and kVisibleRows empty rows under it. It
// selects whole rows and uses the shared header picture.
TZORVGrid* MakeGrid(TFrame4_2* page, const char* name, int left) {
  auto* grid = Make<TZORVGrid>(page, page, name, left, kGridTop, kGridWidth, kGridHeight);
  grid->SetColCount(2);
  grid->SetFixedCols(0);
  grid->SetRowCount(TFrame4_2::kVisibleRows + 1);
  grid->SetFixedRows(1);
  grid->SetDefaultRowHeight(kRowHeight);
  grid->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  grid->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  for (int c = 0; c < 2; ++c) grid->SetColWidths(c, kColWidths[c]);
  return grid;
}

// The vertical bar stands right of its grid and is as tall as it. Position, minimum and maximum
// all start at 1, a range with nothing to scroll.
vcl::TTntScrollBar* MakeScrollBar(TFrame4_2* page, const char* name, int left) {
  auto* bar = Make<vcl::TTntScrollBar>(page, page, name, left, kGridTop, 17, kGridHeight);
  bar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  // The bounds are set again after the kind, so the bar ends up 17 wide and kGridHeight tall.
  bar->SetBounds(left, kGridTop, 17, kGridHeight);
  bar->SetParams(1, 1, 1);
  bar->SetTabStop(false);
  return bar;
}

TZORVColorButton* MakeSmallButton(TFrame4_2* page, const char* name, int left, vcl::TImageList* images,
                                  const char* hint) {
  // The 18 by 18 button sits at kGridTop+1, 20 pixels in from the grid's right edge, which puts it
  // inside the 20-pixel header row.
  auto* b = Make<TZORVColorButton>(page, page, name, left, kGridTop + 1, 18, 18);
  b->SetCaption(WideString());
  if (images) b->SetImages(images);
  b->SetHint(vcl::Utf8ToWide(hint));
  b->SetShowHint(true);
  return b;
}

vcl::TTntRichEdit* MakeEntryView(TFrame4_2* page, const char* name, int left) {
  // The read-only view of the current row's dictionary entry sits 6 pixels below the grid and is
  // as wide as the grid and scroll bar together.
  auto* edit = Make<vcl::TTntRichEdit>(page, page, name, left, kGridTop + kGridHeight + 6, kGridWidth + 17, 70);
  edit->SetReadOnly(true);
  edit->SetScrollBars(vcl::ssVertical);
  return edit;
}

}  // namespace

TFrame4_2::TFrame4_2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_2");
  // Row and id storage is sized once to its maximum. DictRowCount, LessonRowCount, ItemIdCount and
  // KeptIdCount say how many slots are in use, and slots are written by index rather than
  // appended.
  DictRows.resize(kMaxRows);
  LessonRows.resize(kMaxRows);
  ItemIds.resize(kMaxItems);
  KeptIds.resize(kMaxItems);
  WorkIds.resize(TWordLine::kMaxSrcIds);
  vcl::TImageList* buttons = DataModuleZORV ? DataModuleZORV->ImageListButton : nullptr;

  TntLabel1 = Title(this, this, "TntLabel1", kLeft1, 4, 200, vcl::Utf8ToWide("Témakörök"));
  ZORVComboBox1 = Make<TZORVComboBox>(this, this, "ZORVComboBox1", kLeft1, 22, kGridWidth + 17, 22);
  ZORVComboBox1->SetDropDownCount(16);
  if (DataModuleZORV) ZORVComboBox1->SetImages(DataModuleZORV->ImageListCombo);
  ZORVComboBox1->OnChange = [this](vcl::TObject* s) { ZORVComboBox1Change(s); };
  TntLabel2 = Title(this, this, "TntLabel2", kLeft1, 50, 200, vcl::Utf8ToWide("Keresés"));
  // The disabled frame stays under the search edit; the edit is placed 6 pixels inside it and
  // takes the typing.
  ZORVEditSearch = Make<TZORVEdit>(this, this, "ZORVEditSearch", kLeft1, 68, 240, 24);
  ZORVEditSearch->SetEnabled(false);
  TNTEditSearch = Make<vcl::TTntEdit>(this, this, "TNTEditSearch", kLeft1 + 6, 72, 228, 16);
  TNTEditSearch->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };
  ZORVColorButtonAdd = Make<TZORVColorButton>(this, this, "ZORVColorButtonAdd", kLeft1 + 250, 66, 28, 28);
  if (DataModuleZORV) ZORVColorButtonAdd->SetImages(DataModuleZORV->ImageListAddWordButton);
  ZORVColorButtonAdd->SetCaption(WideString());
  ZORVColorButtonAdd->SetHint(vcl::Utf8ToWide("Új szó felvétele a szótárba"));
  ZORVColorButtonAdd->SetShowHint(true);

  ZORVGrid1 = MakeGrid(this, "ZORVGrid1", kLeft1);
  TntScrollBar1 = MakeScrollBar(this, "TntScrollBar1", kLeft1 + kGridWidth);
  ZORVColorButtonCopy =
      MakeSmallButton(this, "ZORVColorButtonCopy", kLeft1 + kGridWidth - 20,
                      DataModuleZORV ? DataModuleZORV->ImageListCopyRightButton : nullptr,
                      "Szó felvétele a lecke szavai közé");
  TntRichEdit1 = MakeEntryView(this, "TntRichEdit1", kLeft1);

  ZORVSimpleLabelLessonName = Make<TZORVSimpleLabel>(this, this, "ZORVSimpleLabelLessonName", kLeft2, 22, 300, 20);
  ZORVSimpleLabelLessonName->SetVisible(false);
  TntLabel3 = Title(this, this, "TntLabel3", kLeft2, 74, 200, vcl::Utf8ToWide("A lecke szavai:"));
  ZORVGrid2 = MakeGrid(this, "ZORVGrid2", kLeft2);
  TntScrollBar2 = MakeScrollBar(this, "TntScrollBar2", kLeft2 + kGridWidth);
  ZORVColorButtonDelete =
      MakeSmallButton(this, "ZORVColorButtonDelete", kLeft2 + kGridWidth - 20,
                      DataModuleZORV ? DataModuleZORV->ImageListDeleteWordButton : nullptr,
                      "Szó törlése a lecke szavai közül");
  TntRichEdit2 = MakeEntryView(this, "TntRichEdit2", kLeft2);

  ZORVColorButton2 = Make<TZORVColorButton>(this, this, "ZORVColorButton2", 8, 362, 115, 28);
  ZORVColorButton2->SetCaption(vcl::Utf8ToWide("< Vissza"));
  ZORVColorButtonNext = Make<TZORVColorButton>(this, this, "ZORVColorButtonNext", 512, 362, 115, 28);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));
  for (TZORVColorButton* b : {ZORVColorButton2, ZORVColorButtonNext})
    if (buttons) b->SetImages(buttons);

  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  ZORVGrid2->OnClick = [this](vcl::TObject* s) { ZORVGrid2Click(s); };
  TntScrollBar1->OnChange = [this](vcl::TObject* s) { TntScrollBar1Change(s); };
  TntScrollBar2->OnChange = [this](vcl::TObject* s) { TntScrollBar2Change(s); };
  ZORVGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseDown(s, b, sh, x, y);
  };
  ZORVGrid2->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid2MouseDown(s, b, sh, x, y);
  };
  ZORVGrid1->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { ZORVGrid1KeyDown(s, k, sh); };
  ZORVGrid2->OnKeyDown = [this](vcl::TObject* s, uint16_t& k, vcl::TShiftState sh) { ZORVGrid2KeyDown(s, k, sh); };
  ZORVGrid1->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { ZORVGrid1KeyPress(s, k); };
  ZORVGrid2->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { ZORVGrid2KeyPress(s, k); };
  ZORVGrid1->OnDragOver = [this](vcl::TObject* s, vcl::TObject* src, int x, int y, vcl::TDragState st, bool& a) {
    ZORVGrid1DragOver(s, src, x, y, st, a);
  };
  ZORVGrid2->OnDragOver = [this](vcl::TObject* s, vcl::TObject* src, int x, int y, vcl::TDragState st, bool& a) {
    ZORVGrid2DragOver(s, src, x, y, st, a);
  };
  ZORVColorButtonCopy->OnDragOver = [this](vcl::TObject* s, vcl::TObject* src, int x, int y, vcl::TDragState st,
                                           bool& a) { ZORVColorButtonCopyDragOver(s, src, x, y, st, a); };
  ZORVColorButtonDelete->OnDragOver = [this](vcl::TObject* s, vcl::TObject* src, int x, int y, vcl::TDragState st,
                                             bool& a) { ZORVColorButtonDeleteDragOver(s, src, x, y, st, a); };
  ZORVGrid1->OnDragDrop = [this](vcl::TObject* s, vcl::TObject* src, int x, int y) { ZORVGrid1DragDrop(s, src, x, y); };
  ZORVGrid2->OnDragDrop = [this](vcl::TObject* s, vcl::TObject* src, int x, int y) { ZORVGrid2DragDrop(s, src, x, y); };
  ZORVColorButtonCopy->OnDragDrop = [this](vcl::TObject* s, vcl::TObject* src, int x, int y) {
    ZORVColorButtonCopyDragDrop(s, src, x, y);
  };
  ZORVColorButtonDelete->OnDragDrop = [this](vcl::TObject* s, vcl::TObject* src, int x, int y) {
    ZORVColorButtonDeleteDragDrop(s, src, x, y);
  };
  ZORVGrid1->OnEndDrag = [this](vcl::TObject* s, vcl::TObject* t, int x, int y) { ZORVGrid1EndDrag(s, t, x, y); };
  ZORVGrid2->OnEndDrag = [this](vcl::TObject* s, vcl::TObject* t, int x, int y) { ZORVGrid2EndDrag(s, t, x, y); };
  ZORVColorButtonCopy->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCopyClick(s); };
  ZORVColorButtonDelete->OnClick = [this](vcl::TObject* s) { ZORVColorButtonDeleteClick(s); };
  ZORVGrid2->OnDblClick = [this](vcl::TObject* s) { ZORVGrid2DblClick(s); };
  ZORVGrid1->OnDblClick = [this](vcl::TObject* s) { ZORVGrid1DblClick(s); };
  ZORVColorButtonAdd->OnClick = [this](vcl::TObject* s) { ZORVColorButtonAddClick(s); };
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };

  // The search waits 400 ms after the last change of the search text (see TNTEditSearchChange);
  // the timer starts off.
  TimerSearch.SetInterval(400);
  TimerSearch.SetEnabled(false);
  TimerSearch.SetOnTimer([this](vcl::TObject* s) { TimerSearchTimer(s); });

  if (Translator) Translator->TranslateFrame(this);
}

// ---- Preparing ----

void TFrame4_2::ResetGrid(TZORVGrid* grid) {
  // Returns a grid to its empty look: kVisibleRows blank rows under a header that names the
  // learned and own language codes, scrolled to the top, with row 1 current and nothing selected.
  const TLessonPagesContext& c = Context();
  grid->ClearSelection();
  grid->SetRowCount(kVisibleRows + 1);
  grid->SetTopRow(1);
  grid->SetRow(1);
  // Missing language-code callbacks leave the header cells empty.
  grid->SetCells(0, 0, vcl::AnsiToWide(c.LearnedLangCode ? c.LearnedLangCode() : AnsiString()));
  grid->SetCells(1, 0, vcl::AnsiToWide(c.OwnLangCode ? c.OwnLangCode() : AnsiString()));
  for (int r = 1; r <= kVisibleRows; ++r)
    for (int col = 0; col < 2; ++col) grid->SetCells(col, r, WideString());
  for (int col = 0; col < 2; ++col) grid->SetColWidths(col, kColWidths[col]);
}

// Prepares the page for a new lesson (mode 1) or for editing lesson lessonId (mode 2). Mode 2
// reads the lesson's items before any state changes. A failed read therefore returns false with
// the page as it was, and the caller, as Frame4's Next does, stays where it is.
bool TFrame4_2::Init(int32_t mode, const WideString& lessonName, int64_t lessonId) {
  const TLessonPagesContext& c = Context();
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  // A lesson whose items cannot be read is not opened: its save would empty it.
  std::vector<int64_t> items;
  if (mode == 2 && (!lessons || !lessons->ReadItems(items, lessonId, kMaxItems))) return false;

  // Openings counts every Init that gets past the read.
  ++Openings;
  Mode = mode;
  LessonId = lessonId;
  ZORVSimpleLabelLessonName->SetCaption(lessonName);
  ZORVSimpleLabelLessonName->SetVisible(!lessonName.empty());
  DictRowCount = 0;
  LessonRowCount = 0;
  KeptIdCount = 0;
  // Ids kept for the rows of an earlier lesson are dropped together with those rows.
  RowKeptIds.clear();
  for (vcl::TTntScrollBar* bar : {TntScrollBar1, TntScrollBar2}) {
    bar->SetParams(1, 1, 1);
    bar->SetLargeChange(7);
  }
  // The forward button reads Next in mode 1 and OK in any other mode.
  ZORVColorButtonNext->SetCaption(TranslateKey(mode == 1 ? "FRAME42#BUTTON_NEXT" : "FRAME42#BUTTON_OK"));
  ResetGrid(ZORVGrid1);
  ResetGrid(ZORVGrid2);
  // Shift-selection restarts from row 1 in both grids.
  DictAnchorRow = LessonAnchorRow = 1;
  TNTEditSearch->SetText(WideString());

  std::vector<TCsoportInfo> topics;
  if (TDataTools* data = c.DataTools ? c.DataTools() : nullptr) data->ListGroups(topics);
  vcl::TWideStrings* entries = ZORVComboBox1->GetItems();
  entries->Clear();
  // TopicIds runs parallel to the combo's items. Index 0 is the all-topics entry with id 0, and
  // each topic adds its name and its id at the same index.
  TopicIds.assign(1, 0);
  entries->Add(TranslateKey("FRAME42#SELECTALL"));
  for (const TCsoportInfo& topic : topics) {
    entries->Add(topic.Name);
    TopicIds.push_back(topic.Id);
  }
  ZORVComboBox1->SetItemIndex(0);

  if (mode == 2) {
    // The ids read above go into ItemIds, and BuildWordRows turns them into at most kMaxRows
    // lesson rows.
    ItemIdCount = static_cast<int32_t>(items.size());
    std::copy(items.begin(), items.end(), ItemIds.begin());
    if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr)
      drills->BuildWordRows(std::span<const int64_t>(ItemIds.data(), static_cast<size_t>(ItemIdCount)), true, true,
                            kMaxRows, LessonRowCount, LessonRows);
    // What no row shows stays with the lesson.
    std::unordered_set<int64_t> shown;
    // An id counts as shown if it is some row's DstId or one of that row's first SrcCount SrcIds.
    // Example: items 10, 11 and 12 with one row showing DstId 10 and source id 11 leave 12 in
    // KeptIds, and the save writes it back.
    for (int32_t i = 0; i < LessonRowCount; ++i) {
      const TWordLine& row = LessonRows[static_cast<size_t>(i)];
      shown.insert(row.DstId);
      for (int32_t k = 0; k < row.SrcCount; ++k) shown.insert(row.SrcIds[static_cast<size_t>(k)]);
    }
    for (int32_t i = 0; i < ItemIdCount; ++i)
      if (!shown.contains(ItemIds[static_cast<size_t>(i)])) KeptIds[static_cast<size_t>(KeptIdCount++)] = ItemIds[static_cast<size_t>(i)];
    ShowLessonRows();
    // Fills the lesson entry view from the current lesson row.
    ZORVGrid2Click(ZORVGrid2);
  }
  // Building the rows is not an edit, so the page starts unchanged.
  Changed = false;
  return true;
}

// ---- Grids ----

void TFrame4_2::ShowRows(TZORVGrid* grid, vcl::TTntScrollBar* bar, const std::vector<TWordLine>& rows,
                         int32_t count) {
  // With fewer rows than fit, the grid keeps kVisibleRows+1 rows scrolled to the top; otherwise it
  // gets exactly count+1 rows and scrolls. The first kVisibleRows rows are blanked before filling,
  // so text from a longer earlier list does not stay on the filler rows.
  if (count < kVisibleRows) {
    grid->SetTopRow(1);
    grid->SetRowCount(kVisibleRows + 1);
  } else {
    grid->SetRowCount(count + 1);
  }
  for (int r = 1; r <= kVisibleRows; ++r)
    for (int col = 0; col < 2; ++col) grid->SetCells(col, r, WideString());
  for (int32_t i = 0; i < count; ++i) {
    // Grid row i+1 shows slot i, using the marked texts.
    grid->SetCells(0, i + 1, rows[static_cast<size_t>(i)].DstMarked);
    grid->SetCells(1, i + 1, rows[static_cast<size_t>(i)].SrcMarked);
  }
  // The bar's range is 1 to count, but never below 1: with no rows it is 1 to 1.
  bar->SetParams(1, 1, std::max(count, 1));
}

void TFrame4_2::ShowDictRows() { ShowRows(ZORVGrid1, TntScrollBar1, DictRows, DictRowCount); }
void TFrame4_2::ShowLessonRows() { ShowRows(ZORVGrid2, TntScrollBar2, LessonRows, LessonRowCount); }

void TFrame4_2::ShowCurrent(TZORVGrid* grid, vcl::TTntScrollBar* bar, vcl::TTntRichEdit* edit,
                            const std::vector<TWordLine>& rows, int32_t count) {
  // Shows the dictionary entry of the grid's current row. The view is cleared instead when that
  // row is the header or a blank filler row past count.
  const int r = grid->Row();
  if (r < 1 || r > count) {
    TTools::ClearRichEdit(edit);
  } else {
    const TLessonPagesContext& c = Context();
    const TWordLine& row = rows[static_cast<size_t>(r - 1)];
    int32_t partOfSpeech = 0;
    WideString explanation, example, grammar;
    if (TDataTools* data = c.DataTools ? c.DataTools() : nullptr) {
      // Only part of speech, grammar, explanation and example are fetched. Without DataTools the
      // entry is rendered with these empty and part of speech 0.
      data->GetWordInfo(nullptr, nullptr, row.WordId, &partOfSpeech, nullptr);
      data->GetDstTranslation(nullptr, nullptr, row.DstId, nullptr, nullptr, &explanation, &example, &grammar,
                              nullptr);
    }
    const AnsiString learned = c.LearnedLangCode ? c.LearnedLangCode() : AnsiString();
    Tools.RenderDictEntry(learned, edit, 2, partOfSpeech, WideString(), grammar, explanation, example);
  }
  // The bar follows the current row only when the two differ and the row lies in the bar's range.
  // For example, with 5 rows a click on filler row 8 leaves the bar where it is.
  if (bar->Position() != r && r >= bar->Min() && r <= bar->Max()) bar->SetPosition(r);
}

void TFrame4_2::ZORVGrid1Click(vcl::TObject*) { ShowCurrent(ZORVGrid1, TntScrollBar1, TntRichEdit1, DictRows, DictRowCount); }
void TFrame4_2::ZORVGrid2Click(vcl::TObject*) {
  ShowCurrent(ZORVGrid2, TntScrollBar2, TntRichEdit2, LessonRows, LessonRowCount);
}

// The grid row follows the bar only when they differ and the position is a grid row. Together with
// the same test in ShowCurrent, each side is set only when it disagrees with the other.
void TFrame4_2::TntScrollBar1Change(vcl::TObject*) {
  if (ZORVGrid1->Row() != TntScrollBar1->Position() && TntScrollBar1->Position() < ZORVGrid1->RowCount())
    ZORVGrid1->SetRow(TntScrollBar1->Position());
}

void TFrame4_2::TntScrollBar2Change(vcl::TObject*) {
  if (ZORVGrid2->Row() != TntScrollBar2->Position() && TntScrollBar2->Position() < ZORVGrid2->RowCount())
    ZORVGrid2->SetRow(TntScrollBar2->Position());
}

// ---- Search ----

void TFrame4_2::TNTEditSearchChange(vcl::TObject*) {
  // A disabled search edit starts no search. Otherwise switching the timer off and on restarts its
  // 400 ms wait, so fast typing leads to one search, after the last key.
  if (!TNTEditSearch->Enabled()) return;
  TimerSearch.SetEnabled(false);
  TimerSearch.SetEnabled(true);
}

void TFrame4_2::ZORVComboBox1Change(vcl::TObject* Sender) {
  // A topic change searches at once, without the timer's wait. The sender passed is never null, so
  // the typing limit applies.
  if (ZORVComboBox1->Enabled()) TimerSearchTimer(Sender ? Sender : ZORVComboBox1);
}

void TFrame4_2::TimerSearchTimer(vcl::TObject* Sender) {
  // The timer is stopped first, so each wait leads to one search.
  TimerSearch.SetEnabled(false);
  const TLessonPagesContext& c = Context();
  const int item = ZORVComboBox1->GetItemIndex();
  // Combo index 0, the all-topics entry, and any index outside TopicIds both give topic 0.
  const int64_t topic = item > 0 && item < static_cast<int>(TopicIds.size()) ? TopicIds[static_cast<size_t>(item)] : 0;
  const WideString text = TNTEditSearch->Text();

  std::vector<int64_t> words, ids;
  if (TDataTools* data = c.DataTools ? c.DataTools() : nullptr) {
    // Without UserLangId the language passed is -1. A null Sender passes 0 instead of kTypingLimit
    // as the last argument.
    data->SearchWords(c.UserLangId ? c.UserLangId() : -1, false, false, text, topic, words, kMaxSearchWords,
                      Sender ? kTypingLimit : 0);
    std::vector<TTranslationRef> refs;
    // Each found word adds all its translation ids, in order, until kMaxSearchIds are collected;
    // words whose translations cannot be listed are skipped.
    for (const int64_t wordId : words) {
      refs.clear();
      if (!data->ListWordTranslations(refs, wordId)) continue;
      for (const TTranslationRef& ref : refs)
        if (static_cast<int32_t>(ids.size()) < kMaxSearchIds) ids.push_back(ref.Id);
    }
  }
  // The count is zeroed first, so without Drills the dictionary grid shows no rows.
  DictRowCount = 0;
  if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr)
    drills->BuildWordRows(ids, false, false, kMaxRows, DictRowCount, DictRows);
  ShowDictRows();
  // The current row moves to the best match of the typed text instead of staying on the first row.
  PlaceCursor(text);
}

void TFrame4_2::PlaceCursor(const WideString& text) {
  // Starting at row 1 means that when nothing matches, the cursor stays at the top.
  ZORVGrid1->SetTopRow(1);
  ZORVGrid1->SetRow(1);
  // All comparisons use lowercase copies. withTo matches a learned text such as 'to go' when 'go'
  // is typed; the other three place the text first, inside or last in a '; '-separated
  // own-language list.
  const WideString search = vcl::WideLowerCase(text);
  const WideString withTo = u"to " + search;
  const WideString followed = search + u"; ";
  const WideString inside = u"; " + search + u"; ";
  const WideString last = u"; " + search;
  auto equal = [](const WideString& a, const WideString& b) { return vcl::WideCompareText(a, b) == 0; };
  std::vector<WideString> dst(static_cast<size_t>(DictRowCount)), src(static_cast<size_t>(DictRowCount));
  for (int32_t i = 0; i < DictRowCount; ++i) {
    dst[static_cast<size_t>(i)] = vcl::WideLowerCase(DictRows[static_cast<size_t>(i)].DstText);
    src[static_cast<size_t>(i)] = vcl::WideLowerCase(DictRows[static_cast<size_t>(i)].SrcText);
  }
  // The passes run in priority order: learned text equal to the search (alone or after 'to '), own
  // text equal, own text starting the list, own text in the middle or at the end of it. Example:
  // 'house' against 'building; house' fails the first three and matches the fourth.
  const std::function<bool(const WideString&, const WideString&)> passes[] = {
      [&](const WideString& d, const WideString&) { return equal(d, search) || equal(d, withTo); },
      [&](const WideString&, const WideString& s) { return equal(s, search); },
      [&](const WideString&, const WideString& s) { return s.starts_with(followed); },
      [&](const WideString&, const WideString& s) { return s.find(inside) != WideString::npos || s.ends_with(last); },
  };
  int current = 1;
  bool found = false;
  // Each pass scans every row before the next pass starts, so a stronger match on a later row
  // beats a weaker one on an earlier row.
  for (const auto& pass : passes) {
    for (int32_t i = 0; i < DictRowCount && !found; ++i)
      if (pass(dst[static_cast<size_t>(i)], src[static_cast<size_t>(i)])) {
        current = i + 1;
        found = true;
      }
    if (found) break;
  }
  ZORVGrid1->SetRow(current);
  // Up to three rows above the match stay in view: a match on row 10 puts row 7 at the top, while
  // matches on rows 1 to 4 leave row 1 at the top.
  if (current - 3 > 1) ZORVGrid1->SetTopRow(current - 3);
  // A following Shift-click extends the selection from the match.
  DictAnchorRow = current;
}

// ---- Selecting ----

void TFrame4_2::SelectRows(TZORVGrid* grid, int32_t& anchor, int32_t row, vcl::TShiftState Shift, bool fromMouse) {
  // Without Shift, the row becomes the anchor. A mouse press then starts a drag that begins only
  // once the mouse moves, with the multi-drag cursor when rows are already selected. A key press
  // clears the selection instead.
  if (!Shift.Contains(vcl::ssShift)) {
    anchor = row;
    if (fromMouse) {
      grid->SetDragCursor(grid->CountSelection() == 0 ? vcl::crDrag : vcl::crMultiDrag);
      grid->BeginDrag(false);
    } else {
      grid->ClearSelection();
    }
    return;
  }
  // With Shift, the rows from anchor to row, inclusive, are selected and every other row cleared;
  // the anchor itself stays. Example: anchor 3 and row 6 select rows 3 to 6, and a later Shift on
  // row 1 selects rows 1 to 3.
  const int lo = std::min(anchor, row), hi = std::max(anchor, row);
  for (int r = 0; r < grid->RowCount(); ++r) grid->SetSelectedRow(r, r >= lo && r <= hi, false);
  grid->Repaint();
}

void TFrame4_2::SelectDictRows(int32_t row, vcl::TShiftState Shift, bool fromMouse) {
  SelectRows(ZORVGrid1, DictAnchorRow, row, Shift, fromMouse);
}

void TFrame4_2::SelectLessonRows(int32_t row, vcl::TShiftState Shift, bool fromMouse) {
  SelectRows(ZORVGrid2, LessonAnchorRow, row, Shift, fromMouse);
}

void TFrame4_2::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState Shift, int X, int Y) {
  int col = -1, row = -1;
  // Presses on the header (row 0) or outside the cells, where row stays -1, are ignored.
  ZORVGrid1->MouseToCell(X, Y, col, row);
  if (row > 0) SelectDictRows(row, Shift, true);
}

void TFrame4_2::ZORVGrid2MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState Shift, int X, int Y) {
  int col = -1, row = -1;
  ZORVGrid2->MouseToCell(X, Y, col, row);
  if (row > 0) SelectLessonRows(row, Shift, true);
}

void TFrame4_2::GridKeyDown(TZORVGrid* grid, int32_t count, uint16_t& Key, vcl::TShiftState Shift, bool lessonGrid) {
  auto select = [&](int32_t row) {
    if (lessonGrid)
      SelectLessonRows(row, Shift, false);
    else
      SelectDictRows(row, Shift, false);
  };
  // Moving the selection through select lets SelectRows decide between moving the anchor and
  // extending a Shift range.
  const int current = grid->Row();
  switch (Key) {
    case VK_UP:
    case VK_PRIOR:
      if (current >= 2) select(current - 1);
      // Rewriting Page Up to VK_UP makes the grid's own handling move one row, matching the row
      // just passed to select; Page Down below works the same way with VK_DOWN.
      Key = VK_UP;
      break;
    case VK_DOWN:
    case VK_NEXT:
      // The next row only has to exist in the grid, and the grid counts blank filler rows too.
      if (current + 1 < grid->RowCount()) select(current + 1);
      Key = VK_DOWN;
      break;
    case VK_END:
      if (grid->RowCount() > 1) select(grid->RowCount() - 1);
      break;
    case VK_HOME:
      if (grid->RowCount() > 1) select(1);
      break;
    case 'A':
      if (Shift.Contains(vcl::ssCtrl)) {
        // Ctrl+A marks only the rows that hold data, 1 to count, and leaves the filler rows
        // unmarked.
        for (int32_t r = 1; r <= count; ++r) grid->SetSelectedRow(r, true, false);
        grid->Repaint();
      }
      break;
    case VK_DELETE:
      // Not while a save waits: the rows it writes are already taken, so a removal now would be lost.
      if (lessonGrid && !Saving) RemoveFromLesson();
      break;
    default: break;
  }
}

void TFrame4_2::ZORVGrid1KeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState Shift) {
  GridKeyDown(ZORVGrid1, DictRowCount, Key, Shift, false);
}

void TFrame4_2::ZORVGrid2KeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState Shift) {
  GridKeyDown(ZORVGrid2, LessonRowCount, Key, Shift, true);
}

void TFrame4_2::PlayRow(const TWordLine& row) {
  // Plays the row's sound from its source ids and DstId, if the context provides a player.
  if (Context().PlayWordSound) Context().PlayWordSound(row.SrcIds.data(), row.SrcCount, row.DstId);
}

void TFrame4_2::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  // Only Space is handled. It plays the current row when that row holds data, and setting Key to 0
  // consumes it in every case.
  if (Key != u' ') return;
  const int r = ZORVGrid1->Row();
  if (r >= 1 && r <= DictRowCount) PlayRow(DictRows[static_cast<size_t>(r - 1)]);
  Key = 0;
}

void TFrame4_2::ZORVGrid2KeyPress(vcl::TObject*, char16_t& Key) {
  if (Key != u' ') return;
  const int r = ZORVGrid2->Row();
  if (r >= 1 && r <= LessonRowCount) PlayRow(LessonRows[static_cast<size_t>(r - 1)]);
  Key = 0;
}

// ---- Adding and removing ----

bool TFrame4_2::LessonHasWord(int64_t wordId) const {
  // A linear search by WordId. AddRowToLesson relies on it to keep each word in the lesson at most
  // once.
  for (int32_t i = 0; i < LessonRowCount; ++i)
    if (LessonRows[static_cast<size_t>(i)].WordId == wordId) return true;
  return false;
}

bool TFrame4_2::AddRowToLesson(int32_t r) {
  // Returns true both when the row is added and when it is skipped (outside the dictionary rows,
  // or the word is already in the lesson), so CopyToLesson carries on. It returns false only when
  // the lesson already holds kMaxRows rows, after the error is shown.
  if (r < 1 || r > DictRowCount) return true;
  const TWordLine& row = DictRows[static_cast<size_t>(r - 1)];
  if (LessonHasWord(row.WordId)) return true;
  if (LessonRowCount >= kMaxRows) {
    ShowError("ERR#LESSONTOOLS_ITEMNUMBER");
    return false;
  }
  // The row is appended, so the lesson's order is the order in which words were added.
  CopyRow(LessonRows[static_cast<size_t>(LessonRowCount)], row);
  ++LessonRowCount;
  Changed = true;
  return true;
}

void TFrame4_2::RemoveLessonRow(int32_t i) {
  // Removes lesson row i, counted from 0, and marks the page changed.
  if (i < 0 || i >= LessonRowCount) return;
  const int64_t wordId = LessonRows[static_cast<size_t>(i)].WordId;
  RemoveRow(LessonRows, LessonRowCount, i);
  // What the row kept leaves with it, unless another row still shows the word.
  if (!LessonHasWord(wordId)) RowKeptIds.erase(wordId);
  Changed = true;
}

void TFrame4_2::RemoveDictRow(int32_t i) { RemoveRow(DictRows, DictRowCount, i); }

void TFrame4_2::CopyToLesson() {
  // With rows selected in the dictionary grid, each selected row is added top to bottom until the
  // lesson is full. With none selected, only the current row is added, and it is also played.
  if (ZORVGrid1->CountSelection() > 0) {
    for (int32_t r = 1; r <= DictRowCount; ++r)
      if (ZORVGrid1->TestSelection(r) && !AddRowToLesson(r)) break;
  } else {
    const int r = ZORVGrid1->Row();
    if (r >= 1 && r <= DictRowCount) {
      AddRowToLesson(r);
      PlayRow(DictRows[static_cast<size_t>(r - 1)]);
    }
  }
  ShowLessonRows();
  // The last lesson row becomes current, which holds the newest word when one was added; an empty
  // lesson falls back to row 1.
  const int current = LessonRowCount > 0 ? LessonRowCount : 1;
  ZORVGrid2->SetRow(current);
  LessonAnchorRow = current;
  // Refreshes the lesson entry view for the new current row.
  ZORVGrid2Click(ZORVGrid2);
}

void TFrame4_2::RemoveFromLesson() {
  if (ZORVGrid2->CountSelection() > 0) {
    // The loop runs bottom-up because removing a row moves the later rows up, while the grid's
    // selection marks stay on their grid rows. With rows 2 and 4 selected, removing row 4 first
    // leaves row 2's data where its mark is.
    for (int32_t r = LessonRowCount; r >= 1; --r)
      if (ZORVGrid2->TestSelection(r)) RemoveLessonRow(r - 1);
    // The marks are cleared, since they would now sit on rows holding other words.
    ZORVGrid2->ClearSelection();
  } else {
    const int r = ZORVGrid2->Row();
    if (r >= 1 && r <= LessonRowCount) RemoveLessonRow(r - 1);
  }
  ShowLessonRows();
  // Keeps the current row on a data row, or on row 1 when the lesson is empty. For example, with 5
  // rows and row 5 current, removing it makes row 4 current.
  if (LessonRowCount == 0)
    ZORVGrid2->SetRow(1);
  else if (ZORVGrid2->Row() > LessonRowCount)
    ZORVGrid2->SetRow(LessonRowCount);
  // The anchor follows, so the next Shift selection starts from the new current row.
  LessonAnchorRow = ZORVGrid2->Row();
  ZORVGrid2Click(ZORVGrid2);
}

void TFrame4_2::ZORVColorButtonCopyClick(vcl::TObject*) {
  // No copying while a save waits, as with Delete in GridKeyDown; afterwards the focus returns to
  // the dictionary grid.
  if (Saving) return;
  CopyToLesson();
  if (ZORVGrid1->CanFocus()) ZORVGrid1->SetFocus();
}

void TFrame4_2::ZORVColorButtonDeleteClick(vcl::TObject*) {
  // Likewise, no removal while a save waits; afterwards the focus goes to the lesson grid.
  if (Saving) return;
  RemoveFromLesson();
  if (ZORVGrid2->CanFocus()) ZORVGrid2->SetFocus();
}

// ---- Drag and drop ----

void TFrame4_2::ZORVGrid1DragOver(vcl::TObject*, vcl::TObject* Source, int, int, vcl::TDragState, bool& Accept) {
  // Each target accepts only the other grid. A dictionary row dropped on the lesson grid or the
  // copy button is added; a lesson row dropped on the dictionary grid or the delete button is
  // removed.
  Accept = Source == ZORVGrid2;
}
void TFrame4_2::ZORVGrid2DragOver(vcl::TObject*, vcl::TObject* Source, int, int, vcl::TDragState, bool& Accept) {
  Accept = Source == ZORVGrid1;
}
void TFrame4_2::ZORVColorButtonCopyDragOver(vcl::TObject*, vcl::TObject* Source, int, int, vcl::TDragState,
                                            bool& Accept) {
  Accept = Source == ZORVGrid1;
}
void TFrame4_2::ZORVColorButtonDeleteDragOver(vcl::TObject*, vcl::TObject* Source, int, int, vcl::TDragState,
                                              bool& Accept) {
  Accept = Source == ZORVGrid2;
}

void TFrame4_2::ZORVGrid1DragDrop(vcl::TObject*, vcl::TObject* Source, int, int) {
  // The drop goes through the delete button's handler, so its Saving check and focus move apply.
  if (Source == ZORVGrid2) ZORVColorButtonDelete->Click();
}
void TFrame4_2::ZORVGrid2DragDrop(vcl::TObject*, vcl::TObject* Source, int, int) {
  // CopyToLesson is called directly, with its own Saving check and without moving the focus.
  if (Source == ZORVGrid1 && !Saving) CopyToLesson();
}
void TFrame4_2::ZORVColorButtonCopyDragDrop(vcl::TObject*, vcl::TObject* Source, int, int) {
  // The drop goes through the copy button's handler, just as a click would.
  if (Source == ZORVGrid1) ZORVColorButtonCopy->Click();
}
void TFrame4_2::ZORVColorButtonDeleteDragDrop(vcl::TObject*, vcl::TObject* Source, int, int) {
  if (Source == ZORVGrid2) ZORVColorButtonDelete->Click();
}

// Every drag end, dropped or not, clears the source grid's selection, so a multi-row drag leaves
// nothing marked.
void TFrame4_2::ZORVGrid1EndDrag(vcl::TObject*, vcl::TObject*, int, int) { ZORVGrid1->ClearSelection(); }
void TFrame4_2::ZORVGrid2EndDrag(vcl::TObject*, vcl::TObject*, int, int) { ZORVGrid2->ClearSelection(); }

void TFrame4_2::ZORVGrid2DblClick(vcl::TObject*) {
  const int r = ZORVGrid2->Row();
  // Double-clicking puts the lesson row's learned-language text into the search edit.
  if (r >= 1 && r <= LessonRowCount) TNTEditSearch->SetText(LessonRows[static_cast<size_t>(r - 1)].DstText);
}

// ---- Leaving ----

void TFrame4_2::ZORVColorButton2Click(vcl::TObject*) {
  // Back is refused while a save waits. With unsaved changes it needs Yes (1) to the discard
  // question, whose default button is No (2), and without a Question callback the page stays.
  if (Saving) return;
  const TLessonPagesContext& c = Context();
  if (Changed && (!c.Question || c.Question("QST#CANCELCHANGE", 2) != 1)) return;
  // The question's loop may have shown another page meanwhile: that one stays.
  if (!Visible()) return;
  TMainWindowServices* w = MainWindowServices();
  SetVisible(false);
  // Action 20042 is logged before the next page is shown.
  if (w) w->LogAction(20042);
  // Mode 1 returns to the menu page and any other mode to Frame4_4, each with that page's header
  // key and action code.
  vcl::TControl* page = Mode == 1 ? static_cast<vcl::TControl*>(Frame4) : Frame4_4;
  if (w)
    w->ShowPage(page, Mode == 1 ? "FRAME4#HEADER" : "FRAME44#HEADER", Mode == 1 ? 10004 : 10044);
  else if (page)
    page->SetVisible(true);
}

void TFrame4_2::ZORVColorButtonNextClick(vcl::TObject*) {
  if (Saving) return;
  // Any mode but 2 saves nothing here. It opens Frame4_2_1, initialised with 1, -1, -1 and the
  // saved book, school, course and teacher.
  if (Mode != 2) {
    WideString book, school, course, teacher;
    if (Context().SavedTraining) Context().SavedTraining(book, school, course, teacher);
    Frame4_2_1->Init(1, -1, -1, WideString(), false, WideString(), book, school, course, teacher);
    SetVisible(false);
    if (TMainWindowServices* w = MainWindowServices())
      w->ShowPage(Frame4_2_1, "FRAME421#HEADER_NEW", 10421);
    else
      Frame4_2_1->SetVisible(true);
    return;
  }
  // In mode 2 the lesson is saved first; if the save fails, the page stays open with its changes.
  if (!SaveLesson()) return;
  const TLessonPagesContext& c = Context();
  // The save's wait may have shown another page meanwhile (a call, a partner's chat): the save is
  // reported, and that page stays.
  const bool stillShown = Visible();
  if (TMainWindowServices* w = MainWindowServices(); w && stillShown) w->LeaveCurrentFrame();
  // The success message is shown whether or not this page is still visible.
  if (c.Message) c.Message("MSG#LESSONTOOLS_OKMODIFY");
  if (stillShown && c.ClickLessonsButton) c.ClickLessonsButton();
}

// Writes the lesson rows and the kept ids back as lesson LessonId's items, both through
// LessonTools and as SQL, and returns whether every step succeeded.
bool TFrame4_2::SaveLesson() {
  const TLessonPagesContext& c = Context();
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr;
  // Without LessonTools or Drills nothing is written and no error is shown.
  if (!lessons || !drills) return false;
  // Saving is tied to this scope. The handlers that edit or leave the page return at once while it
  // is set, for example during waits inside the calls below.
  vcl::TFlagScope saving(Saving);

  // The shown rows first, then what the page kept of the lesson; refused whole when too many.
  std::vector<int64_t> flat;
  int32_t flatCount = 0;
  // Each row flattens to at most its DstId and kMaxSrcIds source ids, hence the bound of
  // kMaxRows*(kMaxSrcIds+1).
  drills->FlattenWordIds(std::span<const TWordLine>(LessonRows.data(), static_cast<size_t>(LessonRowCount)),
                         kMaxRows * (TWordLine::kMaxSrcIds + 1), flatCount, flat);
  // seen starts with the flattened ids, and keep appends an id only the first time it appears.
  // Example: flattened 10, 11, 12 and kept ids 12, 15 give 10, 11, 12, 15.
  std::unordered_set<int64_t> seen(flat.begin(), flat.begin() + flatCount);
  auto keep = [&](int64_t id) {
    if (!seen.insert(id).second) return;
    flat.resize(static_cast<size_t>(flatCount) + 1);
    flat[static_cast<size_t>(flatCount++)] = id;
  };
  // Ids kept for a row's word follow the flattened rows, in lesson row order; the lesson-wide
  // KeptIds come after them.
  for (int32_t i = 0; i < LessonRowCount; ++i)
    if (const auto it = RowKeptIds.find(LessonRows[static_cast<size_t>(i)].WordId); it != RowKeptIds.end())
      for (const int64_t id : it->second) keep(id);
  for (int32_t i = 0; i < KeptIdCount; ++i) keep(KeptIds[static_cast<size_t>(i)]);
  // More than kMaxItems ids refuses the whole save before anything is written.
  if (flatCount > kMaxItems) {
    ShowError("ERR#LESSONTOOLS_ITEMNUMBER");
    return false;
  }
  // The backup comes first, so that either later failure can restore the items.
  if (!lessons->Backup()) return false;
  // From here ItemIds holds exactly the ids being written.
  ItemIdCount = flatCount;
  std::copy_n(flat.begin(), flatCount, ItemIds.begin());
  const std::span<const int64_t> items(ItemIds.data(), static_cast<size_t>(ItemIdCount));
  if (!lessons->ClearItems(LessonId) || !lessons->AddItems(items, LessonId)) {
    lessons->Restore();
    return false;
  }
  // The same list is also written as one SQL batch: a delete of the lesson's lecke_forditas rows,
  // then one insert per id, each line ending in CRLF. About 72 characters per insert are reserved
  // ahead.
  AnsiString sql = "DELETE FROM lecke_forditas WHERE id_lecke=" + std::to_string(LessonId) + "\r\n";
  sql.reserve(sql.size() + items.size() * 72);
  for (const int64_t id : items)
    sql += "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (" + std::to_string(LessonId) + "," +
           std::to_string(id) + ")\r\n";
  // A missing ExecSQL callback counts as a failure: the error is shown and the items are restored.
  if (!c.ExecSQL || !c.ExecSQL(sql)) {
    ShowError("ERR#LESSON_UPDATE");
    lessons->Restore();
    return false;
  }
  // On success the backup is dropped, the drills' PoolsReady flag is cleared and the page is
  // marked unchanged.
  lessons->DropBackup();
  drills->PoolsReady = false;
  Changed = false;
  return true;
}
