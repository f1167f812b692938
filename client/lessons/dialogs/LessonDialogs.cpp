// The take-over page's two dialogs: the password question and the lesson viewer.
#include <algorithm>
#include <string>

#include "client/controls/DataModuleZORV.h"
#include "client/foundation/Translate.h"
#include "client/lessons/dialogs/Form_Password.h"
#include "client/lessons/dialogs/Form_ShowLesson.h"
#include "client/lessons/dialogs/WordDialog.h"
#include "client/lessons/pages/LessonPagesContext.h"

using namespace vcl;

TForm_Password* Form_Password = nullptr;
TForm_ShowLesson* Form_ShowLesson = nullptr;

namespace {

// A transparent value label, 16 pixels high, starting empty. As a TTntLabel it still gets a
// caption from the form's section, or its own name, when TranslateForm runs.
TTntLabel* AddValue(TCustomForm* form, const char* name, int left, int top, int width) {
  auto* l = New<TTntLabel>(form);
  l->SetName(name);
  l->SetParent(form);
  l->SetBounds(left, top, width, 16);
  l->SetTransparent(true);
  l->SetCaption(WideString());
  return l;
}

}  // namespace

TForm_Password::TForm_Password(TComponent* AOwner) : TForm(AOwner) {
  using namespace worddialogs;
  SetName("Form_Password");
  SetUpForm(this, 330, 128);
  // Titles are bold in the left column (x 10, 116 wide), and values start at x 130, 190 wide, so
  // both columns end by x 320 of the 330-pixel client.
  auto title = [this](const char* name, const char* caption, int top) {
    TTntLabel* l = AddValue(this, name, 10, top, 116);
    l->Font()->SetStyle({fsBold});
    l->SetCaption(Utf8ToWide(caption));
    return l;
  };
  TntLabelUserNameTitle = title("TntLabelUserNameTitle", "Felhasználó neve:", 12);
  TntLabelLessonNameTitle = title("TntLabelLessonNameTitle", "Lecke neve:", 34);
  TntLabelPasswordTitle = title("TntLabelPasswordTitle", "Jelszó:", 62);
  TntLabelUserName = AddValue(this, "TntLabelUserName", 130, 12, 190);
  TntLabelLessonName = AddValue(this, "TntLabelLessonName", 130, 34, 190);
  // The disabled frame (x 126, y 58, 194×21) only draws the box. The borderless edit made next
  // sits 4 pixels in and 3 down, 186 = 194 − 8 wide, and takes the typing.
  ZORVEditPassword = AddFrame(this, "ZORVEditPassword", 126, 58, 194);
  TNTEditPassword = AddEdit(this, "TNTEditPassword", 130, 61, 186);
  TNTEditPassword->SetPasswordChar(u'*');
  // Escape closes with mrCancel, and Enter presses "Rendben", which closes with mrOk unless its
  // click handler takes that back.
  ZORVColorButtonExit = AddButton(this, "ZORVColorButtonExit", u"Kihagy", 10, 94, mrCancel);
  ZORVColorButtonExit->SetCancel(true);
  ZORVColorButtonLogin = AddButton(this, "ZORVColorButtonLogin", u"Rendben", 215, 94, mrOk);
  ZORVColorButtonLogin->SetDefault(true);
  ZORVColorButtonLogin->OnClick = [this](TObject* s) { ZORVColorButtonLoginClick(s); };
  // This runs last, once every control has its name. With a current language, captions and hints
  // come from the "Form_Password" section; without one, TranslateForm returns false and the
  // Hungarian texts stay.
  if (Translator) Translator->TranslateForm(this);
}

void TForm_Password::ZORVColorButtonLoginClick(TObject*) {
  // An empty field sets the modal result back to mrNone, so the dialog stays open. Any other text,
  // even spaces alone, is accepted.
  if (TNTEditPassword->Text().empty()) SetModalResult(mrNone);
}

namespace {
constexpr int kViewerRowHeight = 20;
constexpr int kViewerColWidths[2] = {99, 190};
constexpr int kViewerVisibleRows = 13;
}  // namespace

// All kMaxRows lines are made with the window, and ShowWords lets BuildWordRows fill them through
// a span.
TForm_ShowLesson::TForm_ShowLesson(TComponent* AOwner) : TForm(AOwner), Rows(kMaxRows) {
  using namespace worddialogs;
  SetName("Form_ShowLesson");
  // The grid is 99 + 190 + 4 = 293 wide and 14 × 20 + 4 = 284 high. The client adds the 17-pixel
  // scroll bar and 10-pixel margins: 330 × 364.
  constexpr int gridWidth = kViewerColWidths[0] + kViewerColWidths[1] + 4;
  constexpr int gridHeight = (kViewerVisibleRows + 1) * kViewerRowHeight + 4;
  SetUpForm(this, gridWidth + 17 + 20, gridHeight + 80);
  ZORVSimpleLabelLessonName = AddLabel(this, "ZORVSimpleLabelLessonName", 10, 10);
  ZORVSimpleLabelLessonName->SetCaption(Utf8ToWide("Itt lesz kiírva a lecke neve!"));
  ZORVGrid1 = New<TZORVGrid>(this);
  ZORVGrid1->SetName("ZORVGrid1");
  ZORVGrid1->SetParent(this);
  ZORVGrid1->SetBounds(10, 32, gridWidth, gridHeight);
  ZORVGrid1->SetColCount(2);
  ZORVGrid1->SetFixedCols(0);
  ZORVGrid1->SetRowCount(kViewerVisibleRows + 1);
  ZORVGrid1->SetFixedRows(1);
  ZORVGrid1->SetDefaultRowHeight(kViewerRowHeight);
  ZORVGrid1->SetOptions(TGridOptions{goRowSelect, goRowSizing, goColSizing});
  ZORVGrid1->PictureHeader()->LoadFromFile(ProgramImageFile("GridHeader.png"));
  for (int c = 0; c < 2; ++c) ZORVGrid1->SetColWidths(c, kViewerColWidths[c]);
  ZORVGrid1->OnClick = [this](TObject* s) { ZORVGrid1Click(s); };
  TntScrollBar = New<TTntScrollBar>(this);
  TntScrollBar->SetName("TntScrollBar");
  TntScrollBar->SetParent(this);
  TntScrollBar->SetKind(sbVertical);
  TntScrollBar->SetBounds(10 + gridWidth, 32, 17, gridHeight);
  // Position, minimum and maximum are all 1 until ShowWords sets the maximum to the word count.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(12);
  TntScrollBar->SetTabStop(false);
  TntScrollBar->OnChange = [this](TObject* s) { TntScrollBarChange(s); };
  ZORVColorButtonCancel = AddButton(this, "ZORVColorButtonCancel", u"Vissza", 10, gridHeight + 44, mrCancel);
  ZORVColorButtonCancel->SetCancel(true);
  ZORVColorButtonCancel->SetDefault(true);
  if (Translator) Translator->TranslateForm(this);
}

void TForm_ShowLesson::ShowWords(std::span<const int64_t> ids, const WideString& lessonName) {
  const TLessonPagesContext& c = LessonPagesContext();
  ZORVSimpleLabelLessonName->SetCaption(lessonName);
  ZORVSimpleLabelLessonName->SetVisible(!lessonName.empty());

  // Everything is reset first so nothing of an earlier lesson shows. The learned language's code
  // heads column 0, and the widths are restored because the user may have dragged them.
  RowCount = 0;
  ZORVGrid1->SetRowCount(kViewerVisibleRows + 1);
  ZORVGrid1->SetTopRow(1);
  ZORVGrid1->SetRow(1);
  ZORVGrid1->SetCells(0, 0, AnsiToWide(c.LearnedLangCode ? c.LearnedLangCode() : AnsiString()));
  ZORVGrid1->SetCells(1, 0, AnsiToWide(c.OwnLangCode ? c.OwnLangCode() : AnsiString()));
  for (int r = 1; r <= kViewerVisibleRows; ++r)
    for (int col = 0; col < 2; ++col) ZORVGrid1->SetCells(col, r, WideString());
  for (int col = 0; col < 2; ++col) ZORVGrid1->SetColWidths(col, kViewerColWidths[col]);
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(12);

  // Without a drills page, RowCount stays 0 and only empty rows show.
  if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr)
    drills->BuildWordRows(ids, true, true, kMaxRows, RowCount, std::span<TWordLine>(Rows));

  // The grid gets a header row plus one per word, but never fewer than 14 rows: 5 words give 15
  // rows, and 40 words give 41.
  ZORVGrid1->SetRowCount(RowCount < kViewerVisibleRows ? kViewerVisibleRows + 2 : RowCount + 1);
  ZORVGrid1->SetTopRow(1);
  for (int r = 1; r <= kViewerVisibleRows + 1 && r < ZORVGrid1->RowCount(); ++r)
    for (int col = 0; col < 2; ++col) ZORVGrid1->SetCells(col, r, WideString());
  for (int32_t r = 1; r <= RowCount; ++r) {
    const TWordLine& row = Rows[static_cast<size_t>(r - 1)];
    ZORVGrid1->SetCells(0, r, row.DstMarked);
    ZORVGrid1->SetCells(1, r, row.SrcMarked);
  }
  // Scroll positions equal grid row numbers, and a maximum of at least 1 keeps the range 1..1 for
  // an empty lesson.
  TntScrollBar->SetParams(1, 1, std::max(RowCount, 1));
}

void TForm_ShowLesson::ZORVGrid1Click(TObject*) { TntScrollBar->SetPosition(ZORVGrid1->Row()); }

void TForm_ShowLesson::TntScrollBarChange(TObject*) {
  const int row = TntScrollBar->Position();
  // Positions outside the body rows are ignored, and so is the row already selected, as after
  // ZORVGrid1Click moved the bar.
  if (row >= 1 && row < ZORVGrid1->RowCount() && row != ZORVGrid1->Row()) ZORVGrid1->SetRow(row);
}
