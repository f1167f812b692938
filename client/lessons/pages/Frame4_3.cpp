/*
 * Searches other learners' shared lessons in the learned language, shows them in a checkable grid
 * and takes the ticked ones over as the learner's own lessons. A search fills parallel arrays
 * (UserNames, LessonIds and the others) for entries 0..ResultCount-1, shown in grid rows
 * 1..ResultCount, so every handler maps row r to entry r-1 and treats rows past ResultCount as
 * empty filler. The import snapshots the ticked ids, asks, then checks each id against the arrays
 * again, because a nested wait can run a new search that rewrites them. Each take-over checks a
 * password when needed, gets numbers through TFrame4_2_1, changes the local store after a backup,
 * then copies the items on the server.
 */
#include "client/lessons/pages/Frame4_3.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/FrameProgress.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/dialogs/Form_Password.h"
#include "client/lessons/dialogs/Form_ShowLesson.h"
#include "client/lessons/pages/Frame4.h"
#include "client/lessons/pages/Frame4_2_1.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/StringList.h"

TFrame4_3* Frame4_3 = nullptr;

using pagelayout::Make;
using pagelayout::Title;

namespace {

constexpr int kTakeOverRowHeight = 17;
constexpr int kTakeOverColWidths[3] = {24, 174, 213};
// The grid holds a header row plus kEmptyGridRows filler rows when there are few results.
constexpr int kTakeOverGridRows = TFrame4_3::kEmptyGridRows + 1;
constexpr int kGridLeft = 8, kTakeOverGridTop = 120;
// 24 + 174 + 213 + 4 gives a grid 415 pixels wide.
constexpr int kTakeOverGridWidth = kTakeOverColWidths[0] + kTakeOverColWidths[1] + kTakeOverColWidths[2] + 4;
constexpr int kTakeOverGridHeight = kTakeOverGridRows * kTakeOverRowHeight + 4;
// A take-over refuses lessons above this count; the preview shows only this many.
constexpr int32_t kMaxItemsTaken = TLessonTools::kMaxItems;

using lessonpages::Context;
using lessonpages::ShowError;

// Lowercases byte by byte; the unsigned char cast keeps bytes above 127 valid for std::tolower.
AnsiString Lower(AnsiString code) {
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return code;
}
// Both are empty when the context lacks the callback.
AnsiString LearnedCode() { return Lower(Context().LearnedLangCode ? Context().LearnedLangCode() : AnsiString()); }
AnsiString OwnCode() { return Lower(Context().OwnLangCode ? Context().OwnLangCode() : AnsiString()); }

AnsiString QuotedUtf8(const AnsiString& utf8) { return "'" + TTools::EscapeSQL(utf8) + "'"; }

// The whole field must be a decimal int64. On trailing text such as "12x", from_chars has already
// written 12 but false is returned, so callers use value only on true.
bool ParseId(const AnsiString& field, int64_t& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && !field.empty();
}

// The translation ids of the reply rows of one field each; false when the call failed.
bool ReadIds(const AnsiString& statement, std::vector<int64_t>& ids) {
  vcl::TStringList rows;
  if (!Context().OpenSQL || !Context().OpenSQL(statement, rows)) return false;
  std::vector<AnsiString> fields;
  // Rows that are not exactly one numeric field are skipped, and ids are appended to whatever the
  // vector already held.
  for (int i = 0; i < rows.Count(); ++i) {
    TTools::ParseReplyRow(rows.Get(i), fields);
    int64_t id = 0;
    if (fields.size() == 1 && ParseId(fields[0], id)) ids.push_back(id);
  }
  return true;
}

// A framework edit inside the own edit frame.
vcl::TTntEdit* FilterEdit(TFrame4_3* page, const char* frameName, const char* name, int left, int top, int width) {
  // The frame is 22 pixels high and disabled; the edit sits 5 pixels in and 3 down, and is 10
  // pixels narrower.
  auto* frame = Make<TZORVEdit>(page, page, frameName, left, top, width, 22);
  frame->SetEnabled(false);
  return Make<vcl::TTntEdit>(page, page, name, left + 5, top + 3, width - 10, 16);
}

}  // namespace

TFrame4_3::TFrame4_3(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_3");

  // The six filters in two columns.
  constexpr int kLabelLeft[2] = {8, 322}, kEditLeft[2] = {120, 430}, kEditWidth[2] = {190, 200};
  struct Filter {
    const char* label;
    const char* caption;
    const char* frame;
    const char* edit;
    vcl::TTntLabel** title;
    vcl::TTntEdit** field;
  };
  const Filter filters[] = {
      {"TntLabelUserName", "Felhasználó neve", "ZORVEditUserName", "TNTEditUserName", &TntLabelUserName,
       &TNTEditUserName},
      {"TntLabelSchool", "Iskola neve", "ZORVEditSchool", "TNTEditSchool", &TntLabelSchool, &TNTEditSchool},
      {"TntLabelLessonName", "Lecke neve", "ZORVEditLessonName", "TNTEditLessonName", &TntLabelLessonName,
       &TNTEditLessonName},
      {"TntLabelCourse", "Tanfolyam", "ZORVEditCourse", "TNTEditCourse", &TntLabelCourse, &TNTEditCourse},
      {"TntLabelBook", "Könyv címe", nullptr, nullptr, &TntLabelBook, nullptr},
      {"TntLabelTeacher", "Tanár neve", "ZORVEditTeacher", "TNTEditTeacher", &TntLabelTeacher, &TNTEditTeacher},
  };
  // Filters alternate columns: entry i goes to column i % 2 and row i / 2, 28 pixels apart. The
  // book filter (i = 4) lands in column 0 at top 66, where the combo box below is placed instead
  // of an edit.
  for (size_t i = 0; i < std::size(filters); ++i) {
    const Filter& f = filters[i];
    const size_t col = i % 2;
    const int top = 10 + static_cast<int>(i / 2) * 28;
    *f.title = Title(this, this, f.label, kLabelLeft[col], top + 3, kEditLeft[col] - kLabelLeft[col] - 4,
                     vcl::Utf8ToWide(f.caption));
    if (f.field) {
      *f.field = FilterEdit(this, f.frame, f.edit, kEditLeft[col], top, kEditWidth[col]);
      (*f.field)->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };
    }
  }
  ZORVComboBoxBook = Make<TZORVComboBox>(this, this, "ZORVComboBoxBook", kEditLeft[0], 66, kEditWidth[0], 22);
  ZORVComboBoxBook->SetStyleEditable(true);
  ZORVComboBoxBook->SetDropDownCount(12);
  if (DataModuleZORV) ZORVComboBoxBook->SetImages(DataModuleZORV->ImageListCombo);
  // Typing in any filter, the combo box included, only updates the Clear button; searching waits
  // for the Search button.
  ZORVComboBoxBook->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };

  CheckBoxNoPassWord = Make<TZORVColorCheck>(this, this, "CheckBoxNoPassWord", 8, 94, 220, 21);
  CheckBoxNoPassWord->SetCaption(vcl::Utf8ToWide("Csak jelszó nélküliek"));
  CheckBoxNoPassWord->SetBkgndColor(kPageFrameColor);
  if (DataModuleZORV) CheckBoxNoPassWord->SetImages(DataModuleZORV->ImageListCheck);

  auto button = [this](const char* name, const char* caption, int left, int top) {
    auto* b = Make<TZORVColorButton>(this, this, name, left, top, 115, 28);
    b->SetCaption(vcl::Utf8ToWide(caption));
    if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
    return b;
  };
  ZORVColorButtonClear = button("ZORVColorButtonClear", "Kiürít", 392, 88);
  ZORVColorButtonSearch = button("ZORVColorButtonSearch", "Keresés", 512, 88);
  ZORVColorButtonSearch->SetDefault(true);
  ZORVColorButtonBack = button("ZORVColorButtonBack", "< Vissza", 8, 362);
  ZORVColorButtonImport = button("ZORVColorButtonImport", "Átvétel", 512, 362);

  ZORVGrid1 = Make<TZORVGrid>(this, this, "ZORVGrid1", kGridLeft, kTakeOverGridTop, kTakeOverGridWidth, kTakeOverGridHeight);
  ZORVGrid1->SetColCount(3);
  ZORVGrid1->SetFixedCols(0);
  ZORVGrid1->SetRowCount(kTakeOverGridRows);
  ZORVGrid1->SetFixedRows(1);
  ZORVGrid1->SetDefaultRowHeight(kTakeOverRowHeight);
  ZORVGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
  ZORVGrid1->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  ZORVGrid1->SetCheckable(true);
  if (DataModuleZORV) ZORVGrid1->SetCheckImages(DataModuleZORV->ImageListCheck);
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kTakeOverColWidths[c]);
  ZORVGrid1->OnClick = [this](vcl::TObject* s) { ZORVGrid1Click(s); };
  ZORVGrid1->OnKeyPress = [this](vcl::TObject* s, char16_t& k) { ZORVGrid1KeyPress(s, k); };
  ZORVGrid1->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseDown(s, b, sh, x, y);
  };
  ZORVGrid1->OnDblClick = [this](vcl::TObject* s) { ZORVGrid1DblClick(s); };

  TntScrollBar = Make<vcl::TTntScrollBar>(this, this, "TntScrollBar", kGridLeft + kTakeOverGridWidth, kTakeOverGridTop, 17, kTakeOverGridHeight);
  TntScrollBar->SetKind(vcl::sbVertical);  // the kind swaps width and height
  // Bounds are set again after the kind so the bar keeps the grid's height.
  TntScrollBar->SetBounds(kGridLeft + kTakeOverGridWidth, kTakeOverGridTop, 17, kTakeOverGridHeight);
  // The bar's position follows the grid's current row: ZORVGrid1Click sets it, and
  // TntScrollBarChange moves the row from it.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(11);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](vcl::TObject* s) { TntScrollBarChange(s); };

  // Sits over the header cell of the check column.
  ButtonSelectionONOFF = Make<TZORVSystemButton>(this, this, "ButtonSelectionONOFF", kGridLeft + 4, kTakeOverGridTop + 1, 16, 16);
  ButtonSelectionONOFF->SetHint(vcl::Utf8ToWide("Valamennyi lecke Be/Ki jelölése"));
  ButtonSelectionONOFF->SetShowHint(true);
  ButtonSelectionONOFF->OnClick = [this](vcl::TObject* s) { ButtonSelectionONOFFClick(s); };

  // The details of the current row beside the grid.
  constexpr int kDetailLeft = kGridLeft + kTakeOverGridWidth + 26;
  // The details start at 449, 26 pixels right of the grid, leaving 184 pixels that end 8 short of
  // 641.
  constexpr int kDetailWidth = 641 - kDetailLeft - 8;
  struct Detail {
    const char* title;
    const char* caption;
    const char* value;
    vcl::TTntLabel** titleLabel;
    TZORVSimpleLabel** valueLabel;
  };
  const Detail details[] = {
      {"TntLabelDetailBook", "Könyv címe:", "TntLabelSavedBook", &TntLabelDetailBook, &TntLabelSavedBook},
      {"TntLabelDetailSchool", "Iskola neve:", "TntLabelSavedSchool", &TntLabelDetailSchool, &TntLabelSavedSchool},
      {"TntLabelDetailCourse", "Tanfolyam:", "TntLabelSavedCourse", &TntLabelDetailCourse, &TntLabelSavedCourse},
      {"TntLabelDetailTeacher", "Tanár neve:", "TntLabelSavedTeacher", &TntLabelDetailTeacher,
       &TntLabelSavedTeacher},
  };
  // Each detail takes 50 pixels, with the title at top and the value 18 pixels below.
  int top = kTakeOverGridTop + 4;
  for (const Detail& d : details) {
    *d.titleLabel = Title(this, this, d.title, kDetailLeft, top, kDetailWidth, vcl::Utf8ToWide(d.caption));
    *d.valueLabel = Make<TZORVSimpleLabel>(this, this, d.value, kDetailLeft, top + 18, kDetailWidth, 16);
    top += 50;
  }

  ZORVColorButtonSearch->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSearchClick(s); };
  ZORVColorButtonClear->OnClick = [this](vcl::TObject* s) { ZORVColorButtonClearClick(s); };
  ZORVColorButtonBack->OnClick = [this](vcl::TObject* s) { ZORVColorButtonBackClick(s); };
  ZORVColorButtonImport->OnClick = [this](vcl::TObject* s) { ZORVColorButtonImportClick(s); };

  if (Translator) Translator->TranslateFrame(this);
}

// Returns the page to its empty state: no results, a blank grid with its header captions, empty
// filters, only lessons without a password, and a fresh book list. Column 2's header borrows the
// properties page's lesson-name caption when that page exists. It returns true in every case.
bool TFrame4_3::Init() {
  ZORVColorButtonImport->SetEnabled(false);
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(11);

  ZORVGrid1->SetRowCount(kTakeOverGridRows);
  ZORVGrid1->SetTopRow(1);
  ZORVGrid1->SetRow(1);
  ZORVGrid1->SetCells(0, 0, WideString());
  ZORVGrid1->SetCells(1, 0, TntLabelUserName->Caption());
  ZORVGrid1->SetCells(2, 0, Frame4_2_1 ? Frame4_2_1->TntLabelName->Caption() : TntLabelLessonName->Caption());
  for (int r = 1; r < kTakeOverGridRows; ++r)
    for (int c = 0; c < 3; ++c) ZORVGrid1->SetCells(c, r, WideString());
  for (int c = 0; c < 3; ++c) ZORVGrid1->SetColWidths(c, kTakeOverColWidths[c]);
  ZORVGrid1->ClearChecked();

  for (vcl::TTntEdit* e : {TNTEditUserName, TNTEditLessonName, TNTEditSchool, TNTEditCourse, TNTEditTeacher})
    e->SetText(WideString());
  ZORVComboBoxBook->SetText(WideString());
  ZORVColorButtonClear->SetEnabled(false);
  CheckBoxNoPassWord->SetChecked(true);

  LoadBooks();

  // ResultCount is cleared before the two calls. With SelectAllNext false, the selection button
  // clears all ticks, disables the import button and flips SelectAllNext to true. The grid click
  // then finds no row inside the results and blanks the details.
  ResultCount = 0;
  SelectAllNext = false;
  ButtonSelectionONOFFClick(ButtonSelectionONOFF);
  ZORVGrid1Click(ZORVGrid1);
  return true;
}

// Offers the books that at least three shared lessons in the learned language name, sorted; a
// failed call leaves the list empty.
void TFrame4_3::LoadBooks() {
  vcl::TWideStringList books;
  vcl::TStringList rows;
  const TLessonPagesContext& c = Context();
  if (c.OpenSQL &&
      c.OpenSQL("SELECT l.training_book, count(*) AS darab FROM lecke l, users_lang ul WHERE l.id_users_lang=ul.id "
                "and l.sharing=1 and l.training_book<>'' and ul.lngdst='" +
                    LearnedCode() + "' GROUP BY 1 HAVING darab>=3 ORDER BY 1",
                rows)) {
    std::vector<AnsiString> fields;
    for (int i = 0; i < rows.Count(); ++i) {
      TTools::ParseReplyRow(rows.Get(i), fields);
      // Each reply row holds the book and its count; only the book is used.
      if (fields.size() == 2) books.Add(vcl::Utf8ToWide(fields[0]));
    }
  }
  ZORVComboBoxBook->SetItems(&books);
}

// Returns the eight columns RunSearch reads, in this order; the last is 1 when the lesson has a
// password. The joins tie each lesson to its owner's username.
AnsiString TFrame4_3::SelectPart() {
  return "SELECT users.username,lecke.id,lecke.name,lecke.training_book,lecke.training_school,"
         "lecke.training_course,lecke.training_teacher,(lecke.password<>'') "
         "FROM users,users_lang,lecke WHERE users.id=users_lang.id_user and lecke.id_users_lang=users_lang.id";
}

namespace {
// At most 100 rows reach RunSearch, ordered by owner, sort number and name.
constexpr const char* kOrder = " ORDER BY users.username,lecke.sortnumber,lecke.name limit 100";
}  // namespace

// With every filter empty nothing happens. Otherwise only shared, named lessons of the learned
// language are searched, optionally only those without a password, and each non-empty filter adds
// a substring match joined with and.
void TFrame4_3::ZORVColorButtonSearchClick(vcl::TObject*) {
  struct Filter {
    WideString text;
    const char* column;
  };
  const Filter filters[] = {{TNTEditUserName->Text(), "users.username"},
                            {TNTEditLessonName->Text(), "lecke.name"},
                            {ZORVComboBoxBook->Text(), "lecke.training_book"},
                            {TNTEditSchool->Text(), "lecke.training_school"},
                            {TNTEditCourse->Text(), "lecke.training_course"},
                            {TNTEditTeacher->Text(), "lecke.training_teacher"}};
  if (std::all_of(std::begin(filters), std::end(filters), [](const Filter& f) { return f.text.empty(); })) return;

  AnsiString sql = SelectPart() + " and lecke.sharing=1 and lecke.name<>'' and users_lang.lngdst='" + LearnedCode() + "'";
  if (CheckBoxNoPassWord->Checked()) sql += " and lecke.password=''";
  // The filter's own "%" and "_" act as wildcards too.
  for (const Filter& f : filters)
    if (!f.text.empty()) sql += AnsiString(" and ") + f.column + " LIKE '%" + TTools::EscapeSQL(vcl::WideToUtf8(f.text)) + "%'";
  sql += kOrder;

  RunSearch(sql);
  // SelectAllNext is set false first, so the button's handler clears all ticks and leaves its next
  // press at select-all.
  SelectAllNext = false;
  ButtonSelectionONOFFClick(ButtonSelectionONOFF);
  ShowResults();
  ZORVGrid1Click(ZORVGrid1);
}

// Searches by a comma-separated id list with no sharing or language condition. Its results come
// ticked because SelectAllNext is set before the button's handler runs.
void TFrame4_3::SearchLessonsById(const AnsiString& ids) {
  // The list goes into the statement as it is: anything but an id list is not sent.
  const bool wellFormed = !ids.empty() && std::all_of(ids.begin(), ids.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || ch == '-' || ch == ',';
  });
  // "12,15,-3" passes the check, while "12 15" has a space, is not sent, and leaves an empty list.
  if (wellFormed)
    RunSearch(SelectPart() + " and lecke.id IN (" + ids + ")" + kOrder);
  else
    ResultCount = 0;
  SelectAllNext = true;
  ButtonSelectionONOFFClick(ButtonSelectionONOFF);
  ShowResults();
  ZORVGrid1Click(ZORVGrid1);
}

// ResultCount is cleared first, so a failed call leaves an empty list. Rows of other than eight
// fields, or with an unreadable id, are skipped without using an entry, and reading stops at
// kMaxResults entries.
void TFrame4_3::RunSearch(const AnsiString& statement) {
  ResultCount = 0;
  vcl::TStringList rows;
  if (!Context().OpenSQL || !Context().OpenSQL(statement, rows)) return;
  std::vector<AnsiString> fields;
  for (int i = 0; i < rows.Count() && ResultCount < kMaxResults; ++i) {
    TTools::ParseReplyRow(rows.Get(i), fields);
    if (fields.size() != 8) continue;
    const auto e = static_cast<size_t>(ResultCount);
    int64_t id = 0;
    if (!ParseId(fields[1], id)) continue;
    UserNames[e] = vcl::Utf8ToWide(fields[0]);
    LessonIds[e] = id;
    LessonNames[e] = vcl::Utf8ToWide(fields[2]);
    Books[e] = vcl::Utf8ToWide(fields[3]);
    Schools[e] = vcl::Utf8ToWide(fields[4]);
    Courses[e] = vcl::Utf8ToWide(fields[5]);
    Teachers[e] = vcl::Utf8ToWide(fields[6]);
    // The flag column holds 1 for a set password; anything else counts as none.
    HasPassword[e] = fields[7] == "1";
    ++ResultCount;
  }
}

// Fewer than kEmptyGridRows results keep the empty grid's size; more give one row per result after
// the header. The first kEmptyGridRows rows are blanked before the results are written, which
// clears what the previous list left there.
void TFrame4_3::ShowResults() {
  ZORVGrid1->SetRowCount(ResultCount < kEmptyGridRows ? kTakeOverGridRows : ResultCount + 1);
  ZORVGrid1->SetTopRow(1);
  for (int r = 1; r <= kEmptyGridRows && r < ZORVGrid1->RowCount(); ++r)
    for (int c = 0; c < 3; ++c) ZORVGrid1->SetCells(c, r, WideString());
  for (int32_t r = 1; r <= ResultCount; ++r) {
    ZORVGrid1->SetCells(0, r, WideString());
    ZORVGrid1->SetCells(1, r, UserNames[static_cast<size_t>(r - 1)]);
    ZORVGrid1->SetCells(2, r, LessonNames[static_cast<size_t>(r - 1)]);
  }
  // The bar's range is at least 1, even with no results.
  TntScrollBar->SetParams(1, 1, std::max(ResultCount, 1));
}

void TFrame4_3::UpdateImportButton() { ZORVColorButtonImport->SetEnabled(ZORVGrid1->CountChecked() > 0); }

// Acts by SelectAllNext and then flips it, so presses alternate between ticking rows
// 1..ResultCount and clearing all ticks. Callers set SelectAllNext first to pick the outcome, and
// the pictures show what the next press will do.
void TFrame4_3::ButtonSelectionONOFFClick(vcl::TObject*) {
  if (SelectAllNext) {
    for (int32_t r = 1; r <= ResultCount; ++r) ZORVGrid1->SetCheckedRow(r, true, false);
  } else {
    ZORVGrid1->ClearChecked();
  }
  UpdateImportButton();
  ZORVGrid1->Invalidate();
  SelectAllNext = !SelectAllNext;
  if (const auto& picture = Context().StatusPicture) {
    vcl::TPicture* enabled = picture(SelectAllNext ? "ImageActiveON" : "ImageActive");
    vcl::TPicture* disabled = picture(SelectAllNext ? "ImageInactiveON" : "ImageInactive");
    if (enabled) ButtonSelectionONOFF->SetPictureE(enabled);
    if (disabled) ButtonSelectionONOFF->SetPictureD(disabled);
  }
}

// Clear is enabled while any filter holds text, the book combo box included.
void TFrame4_3::TNTEditSearchChange(vcl::TObject*) {
  bool any = !ZORVComboBoxBook->Text().empty();
  for (vcl::TTntEdit* e : {TNTEditUserName, TNTEditLessonName, TNTEditSchool, TNTEditCourse, TNTEditTeacher})
    if (e && !e->Text().empty()) any = true;
  ZORVColorButtonClear->SetEnabled(any);
}

// Clearing is a full Init, which also reloads the book list.
void TFrame4_3::ZORVColorButtonClearClick(vcl::TObject*) { Init(); }

void TFrame4_3::ZORVColorButtonBackClick(vcl::TObject*) {
  TMainWindowServices* w = MainWindowServices();
  SetVisible(false);
  if (w) {
    w->LogAction(20043);
    w->ShowPage(Frame4, "FRAME4#HEADER", 10004);
  } else if (Frame4) {
    Frame4->SetVisible(true);
  }
}

// Row r shows entry r-1; the header row and filler rows past ResultCount blank the details.
void TFrame4_3::ZORVGrid1Click(vcl::TObject*) {
  const int r = ZORVGrid1->Row();
  const bool inside = r >= 1 && r <= ResultCount;
  const auto e = static_cast<size_t>(inside ? r - 1 : 0);
  TntLabelSavedBook->SetCaption(inside ? Books[e] : WideString());
  TntLabelSavedSchool->SetCaption(inside ? Schools[e] : WideString());
  TntLabelSavedCourse->SetCaption(inside ? Courses[e] : WideString());
  TntLabelSavedTeacher->SetCaption(inside ? Teachers[e] : WideString());
  TntScrollBar->SetPosition(r);
}

// Filler rows and the header cannot be ticked.
void TFrame4_3::ToggleRow(int row) {
  if (row < 1 || row > ResultCount) return;
  ZORVGrid1->SetCheckedRow(row, !ZORVGrid1->TestChecked(row));
}

void TFrame4_3::ZORVGrid1KeyPress(vcl::TObject*, char16_t& Key) {
  const int r = ZORVGrid1->Row();
  if (r < 1 || r > ResultCount) return;
  // The space key toggles the current row; other keys still refresh the import button.
  if (Key == u' ') ToggleRow(r);
  UpdateImportButton();
}

void TFrame4_3::ZORVGrid1MouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) {
  int col = -1, row = -1;
  ZORVGrid1->MouseToCell(X, Y, col, row);
  // Only a press in the check column toggles a row.
  if (col == 0) ToggleRow(row);
  UpdateImportButton();
}

void TFrame4_3::TntScrollBarChange(vcl::TObject*) {
  const int row = TntScrollBar->Position();
  // Moves the row only when the position is a grid row other than the current one.
  if (row >= 1 && row < ZORVGrid1->RowCount() && row != ZORVGrid1->Row()) ZORVGrid1->SetRow(row);
}

// Builds the FROM and WHERE shared by the preview, the take-over's read and the server copy. For
// each item of the lesson, f1 is its learned-language translation and f2 is every translation of
// the same word in the learned or own language. With a password, the lesson row is joined and must
// match it, so the server copy returns nothing for a wrong one; the preview passes none.
AnsiString TFrame4_3::ItemQueryFrom(int64_t lessonId, const AnsiString* password) const {
  const AnsiString learned = LearnedCode();
  AnsiString sql = " FROM lecke_forditas lf,forditas f1,forditas f2";
  if (password) sql += ",lecke l";
  sql += " WHERE lf.id_lecke=" + std::to_string(lessonId) + " and lf.id_forditas=f1.id and f1.lang='" + learned +
         "' and f2.id_szo=f1.id_szo and (f2.lang='" + learned + "' or f2.lang='" + OwnCode() + "')";
  if (password) sql += " and l.id=lf.id_lecke and l.password=" + QuotedUtf8(*password);
  return sql;
}

void TFrame4_3::ZORVGrid1DblClick(vcl::TObject*) {
  const int r = ZORVGrid1->Row();
  if (r < 1 || r > ResultCount) return;
  const auto e = static_cast<size_t>(r - 1);
  std::vector<int64_t> ids;
  if (!ReadIds("SELECT f2.id" + ItemQueryFrom(LessonIds[e], nullptr), ids)) {
    ShowError("ERR#LESSONLOAD_SHOW");
    return;
  }
  // The preview shows at most kMaxItemsTaken ids, whereas a take-over refuses the whole lesson.
  if (ids.size() > static_cast<size_t>(kMaxItemsTaken)) ids.resize(kMaxItemsTaken);
  if (!Form_ShowLesson) return;
  Form_ShowLesson->ShowWords(ids, LessonNames[e]);
  if (Context().ShowDialog) Context().ShowDialog(Form_ShowLesson);
  Form_ShowLesson->SetVisible(false);
}

void TFrame4_3::ZORVColorButtonImportClick(vcl::TObject* Sender) {
  const TLessonPagesContext& c = Context();
  // The lessons ticked when asked; the question's loop may run a server command that searches anew.
  std::vector<int64_t> chosen;
  // Holds one entry per grid row: the lesson id when the row is ticked and inside the results, 0
  // otherwise.
  const int listed = ZORVGrid1->RowCount() - 1;
  for (int r = 1; r <= listed; ++r)
    chosen.push_back(ZORVGrid1->TestChecked(r) && r <= ResultCount ? LessonIds[static_cast<size_t>(r - 1)] : 0);
  // With a null Sender the question is skipped and the import starts at once.
  if (Sender && (!c.Question || c.Question("QST#LESSONLOAD", 2) != 1)) return;
  if (TMainWindowServices* w = MainWindowServices()) w->LeaveCurrentFrame();
  // Another list now: what was chosen is no longer on it, and nothing is taken over.
  for (int r = 1; r <= listed; ++r)
    if (chosen[static_cast<size_t>(r - 1)] != 0 &&
        (r > ResultCount || r >= ZORVGrid1->RowCount() || LessonIds[static_cast<size_t>(r - 1)] != chosen[static_cast<size_t>(r - 1)]))
      return;
  if (FrameProgress) {
    FrameProgress->SetHeader(TranslateKey("FRAME43#HEADER"));
    FrameProgress->SetStatus(WideString());
    FrameProgress->SetPercent(0);
    FrameProgress->SetVisible(true);
    FrameProgress->Repaint();
  }
  WideString book, school, course, teacher;
  // The learner's own saved school, course and teacher go to every copy; the book comes from each
  // source lesson.
  if (c.SavedTraining) c.SavedTraining(book, school, course, teacher);
  // An empty field makes the first password-protected lesson ask; an accepted password stays in
  // the field and is tried first on the next one.
  if (Form_Password) Form_Password->TNTEditPassword->SetText(WideString());

  for (int r = 1; r <= listed; ++r) {
    if (FrameProgress) {
      // Progress counts rows, ticked or not: row 3 of 12 gives 25 percent.
      FrameProgress->SetPercent(r * 100 / listed);
      FrameProgress->SetStatus(ZORVGrid1->Cells(2, r));
      FrameProgress->Repaint();
    }
    const int64_t lesson = chosen[static_cast<size_t>(r - 1)];
    if (lesson == 0) continue;
    // A take-over waits on the gateway too: one list changed under it ends the run.
    if (r > ResultCount || LessonIds[static_cast<size_t>(r - 1)] != lesson) break;
    TakeOver(Listed(r - 1), school, course, teacher);
  }

  // The end message and the lessons page follow whatever each take-over did; failures were
  // reported one by one.
  if (FrameProgress) FrameProgress->SetVisible(false);
  if (c.Message) c.Message("MSG#LESSONLOAD_END");
  if (c.ClickLessonsButton) c.ClickLessonsButton();
}

TFrame4_3::TListedLesson TFrame4_3::Listed(int32_t entry) const {
  const auto e = static_cast<size_t>(entry);
  return {LessonIds[e], UserNames[e], LessonNames[e], Books[e], HasPassword[e]};
}

// Returns true with the accepted text, and false when the user gives up, the dialog is missing or
// the server does not answer.
bool TFrame4_3::AcceptPassword(const TListedLesson& lesson, AnsiString& accepted) {
  // Passes when the server finds the lesson with that password; 0 passed, 1 refused, -1 no answer.
  auto check = [this, &lesson](const AnsiString& text) {
    vcl::TStringList rows;
    if (!Context().OpenSQL ||
        !Context().OpenSQL("SELECT id FROM lecke WHERE id=" + std::to_string(lesson.Id) + " and password=" +
                               QuotedUtf8(text),
                           rows))
      return -1;
    std::vector<AnsiString> fields;
    if (rows.Count() > 0) TTools::ParseReplyRow(rows.Get(0), fields);
    // A matching row has the id as its one field; no row means a wrong password.
    return fields.size() == 1 ? 0 : 1;
  };
  if (!Form_Password) return false;
  vcl::TTntEdit* field = Form_Password->TNTEditPassword;
  // The text accepted for an earlier lesson of this take-over is tried first.
  if (!field->Text().empty()) {
    const AnsiString text = vcl::WideToUtf8(field->Text());
    const int result = check(text);
    if (result < 0) {
      ShowError("ERR#LESSONLOAD_DOWNLOAD");
      return false;
    }
    if (result == 0) {
      accepted = text;
      return true;
    }
  }
  Form_Password->TntLabelUserName->SetCaption(lesson.UserName);
  Form_Password->TntLabelLessonName->SetCaption(lesson.Name);
  // Asks until the server accepts a text. Cancel or an empty field ends with false; a wrong text
  // shows an error and asks again.
  for (;;) {
    const int answer = Context().ShowDialog ? Context().ShowDialog(Form_Password) : vcl::mrCancel;
    Form_Password->SetVisible(false);
    if (answer != vcl::mrOk || field->Text().empty()) return false;
    const AnsiString text = vcl::WideToUtf8(field->Text());
    const int result = check(text);
    if (result < 0) {
      ShowError("ERR#LESSONLOAD_DOWNLOAD");
      return false;
    }
    if (result == 0) {
      accepted = text;
      return true;
    }
    ShowError("ERR#LESSONLOAD_PASSWORD");
  }
}

// Runs in order: password, new numbers, the item ids, the size check, then the store after a
// backup and the server last. The copy is private and has no password whatever the source had, and
// the source's id is passed along. Any failure skips this lesson only.
void TFrame4_3::TakeOver(const TListedLesson& lesson, const WideString& school, const WideString& course,
                         const WideString& teacher) {
  const TLessonPagesContext& c = Context();
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  if (!lessons) return;

  AnsiString password;
  if (lesson.HasPassword && !AcceptPassword(lesson, password)) return;

  int64_t newId = -1;
  int32_t sortNumber = -1;
  if (!TFrame4_2_1::AllocateLessonNumbers(newId, sortNumber)) return;

  // DISTINCT: a word held twice gives its translations once, as the lesson file keeps them and
  // as the server's copy below must, whose rows are unique.
  const AnsiString from = ItemQueryFrom(lesson.Id, &password);
  std::vector<int64_t> items;
  if (!ReadIds("SELECT DISTINCT f2.id" + from + "\r\n", items)) {
    ShowError("ERR#LESSONLOAD_DOWNLOAD");
    return;
  }
  // A lesson is taken over whole or not at all.
  if (items.size() > static_cast<size_t>(kMaxItemsTaken)) {
    ShowError("ERR#LESSONTOOLS_ITEMNUMBER");
    return;
  }

  if (!lessons->Backup()) return;
  if (!lessons->CreateLesson(sortNumber, lesson.Name, newId, lesson.Id, 0, WideString(), 0, lesson.Book, school,
                             course, teacher) ||
      !lessons->AddItems(items, newId)) {
    // The server is not told of a lesson the store refused.
    lessons->Restore();
    return;
  }

  const int32_t userLangId = c.UserLangId ? c.UserLangId() : -1;
  const AnsiString id = std::to_string(newId);
  // The server copies the items itself with INSERT ... SELECT over the same FROM, password
  // condition included, instead of using the ids read above.
  const AnsiString sql =
      lessonpages::NewLessonLines(
          {newId, userLangId, lesson.Id, sortNumber, lesson.Name, 0, WideString(), lesson.Book, school, course,
           teacher}) +
      "INSERT INTO lecke_forditas (id_lecke,id_forditas) SELECT DISTINCT " + id + ",f2.id" + from + "\r\n";
  if (!c.ExecSQL || !c.ExecSQL(sql)) {
    ShowError("ERR#LESSONLOAD_DOWNLOAD");
    lessons->Restore();
    return;
  }
  lessons->DropBackup();
}
