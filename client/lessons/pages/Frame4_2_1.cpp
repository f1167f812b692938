/*
 * Builds the lesson properties page in code and saves it in one of two ways: a new lesson is
 * created from the composer's words (mode 1), or an existing lesson's name, book, sharing and
 * password are updated. Init fills the controls before the page is shown. ZORVColorButton1Click
 * trims the name, calls SaveNew or SaveExisting by Mode, then leaves the page. Both save paths
 * back up the local lesson store, change the store first and the server second, restore the store
 * when either step fails, and drop the backup on success.
 */
#include "client/lessons/pages/Frame4_2_1.h"

#include <charconv>
#include <limits>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/FlagScope.h"
#include "platform/vcl/StringList.h"

TFrame4_2_1* Frame4_2_1 = nullptr;

using pagelayout::Make;
using pagelayout::Title;

namespace {

using lessonpages::Context;
using lessonpages::ShowError;

using lessonpages::Quoted;

// Parses the whole field as a decimal T and writes value only on success. An empty field, trailing
// text such as "12x" or an out-of-range number leaves value as it was, which is how
// AllocateLessonNumbers keeps its defaults when a maximum comes back empty.
template <class T>
bool ParseNumber(const AnsiString& field, T& value) {
  T parsed{};
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parsed);
  if (error != std::errc() || end != field.data() + field.size() || field.empty()) return false;
  value = parsed;
  return true;
}

// The low half of a lesson id; all ones leaves no next id in the learner's id space.
constexpr uint64_t kLowHalf = 0xFFFFFFFFu;

}  // namespace

// Each text field is a TTntEdit placed 6 pixels inside a disabled TZORVEdit on the same row, which
// serves only as its frame. Labels sit 4 pixels below the frame's top.
TFrame4_2_1::TFrame4_2_1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4_2_1");
  constexpr int kLabelLeft = 40, kFieldLeft = 230, kFieldWidth = 300;
  TntLabelName = Title(this, this, "TntLabelName", kLabelLeft, 44, 180, vcl::Utf8ToWide("Lecke neve"));
  ZORVEditName = Make<TZORVEdit>(this, this, "ZORVEditName", kFieldLeft, 40, kFieldWidth, 24);
  ZORVEditName->SetEnabled(false);
  TNTEditName = Make<vcl::TTntEdit>(this, this, "TNTEditName", kFieldLeft + 6, 44, kFieldWidth - 12, 16);
  CheckBoxSharing = Make<TZORVColorCheck>(this, this, "CheckBoxSharing", kFieldLeft, 74, kFieldWidth, 21);
  CheckBoxSharing->SetCaption(vcl::Utf8ToWide("Mások számára is hozzáférhető"));
  CheckBoxSharing->SetBkgndColor(kPageFrameColor);
  if (DataModuleZORV) CheckBoxSharing->SetImages(DataModuleZORV->ImageListCheck);
  TntLabelPassword =
      Title(this, this, "TntLabelPassword", kLabelLeft, 110, 180, vcl::Utf8ToWide("Jelszó a hozzáféréshez"));
  ZORVEditPassword = Make<TZORVEdit>(this, this, "ZORVEditPassword", kFieldLeft, 106, kFieldWidth, 24);
  ZORVEditPassword->SetEnabled(false);
  TNTEditPassword = Make<vcl::TTntEdit>(this, this, "TNTEditPassword", kFieldLeft + 6, 110, kFieldWidth - 12, 16);
  TntLabelBook = Title(this, this, "TntLabelBook", kLabelLeft, 150, 180, vcl::Utf8ToWide("Könyv címe:"));
  ZORVComboBoxBook = Make<TZORVComboBox>(this, this, "ZORVComboBoxBook", kFieldLeft, 146, kFieldWidth, 22);
  ZORVComboBoxBook->SetStyleEditable(true);
  ZORVComboBoxBook->SetDropDownCount(12);
  if (DataModuleZORV) ZORVComboBoxBook->SetImages(DataModuleZORV->ImageListCombo);

  struct Row {
    const char* label;
    const char* value;
    const char* caption;
    vcl::TTntLabel** title;
    TZORVSimpleLabel** saved;
  };
  const Row rows[] = {
      {"TntLabelSchool", "TntLabelSavedSchool", "Iskola neve:", &TntLabelSchool, &TntLabelSavedSchool},
      {"TntLabelCourse", "TntLabelSavedCourse", "Tanfolyam:", &TntLabelCourse, &TntLabelSavedCourse},
      {"TntLabelTeacher", "TntLabelSavedTeacher", "Tanár neve:", &TntLabelTeacher, &TntLabelSavedTeacher},
  };
  int top = 186;
  for (const Row& r : rows) {
    *r.title = Title(this, this, r.label, kLabelLeft, top, 180, vcl::Utf8ToWide(r.caption));
    *r.saved = Make<TZORVSimpleLabel>(this, this, r.value, kFieldLeft, top, kFieldWidth, 16);
    top += 26;
  }

  ZORVColorButton2 = Make<TZORVColorButton>(this, this, "ZORVColorButton2", 8, 362, 115, 28);
  ZORVColorButton2->SetCaption(vcl::Utf8ToWide("< Vissza"));
  ZORVColorButton1 = Make<TZORVColorButton>(this, this, "ZORVColorButton1", 512, 362, 115, 28);
  ZORVColorButton1->SetCaption(vcl::Utf8ToWide("Mentés"));
  for (TZORVColorButton* b : {ZORVColorButton1, ZORVColorButton2})
    if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  ZORVColorButton1->OnClick = [this](vcl::TObject* s) { ZORVColorButton1Click(s); };
  ZORVColorButton2->OnClick = [this](vcl::TObject* s) { ZORVColorButton2Click(s); };

  // Runs after every control exists, so the translator sees all the built-in captions.
  if (Translator) Translator->TranslateFrame(this);
}

// Mode 1 captions the first button as save and any other mode as OK. The book list is rebuilt from
// the lesson store on each call and stays empty when no store is reachable.
void TFrame4_2_1::Init(int32_t mode, int32_t sortNumber, int64_t lessonId, const WideString& name, bool sharing,
                       const WideString& password, const WideString& book, const WideString& school,
                       const WideString& course, const WideString& teacher) {
  Mode = mode;
  LessonId = lessonId;
  SortNumber = sortNumber;
  ZORVColorButton1->SetCaption(TranslateKey(mode == 1 ? "FRAME421#BUTTON_SAVE" : "FRAME421#BUTTON_OK"));
  TNTEditName->SetText(name);
  CheckBoxSharing->SetChecked(sharing);
  TNTEditPassword->SetText(password);
  vcl::TWideStringList books;
  if (TLessonTools* lessons = Context().LessonTools ? Context().LessonTools() : nullptr) lessons->ListBooks(books);
  ZORVComboBoxBook->SetItems(&books);
  ZORVComboBoxBook->SetText(book);
  TntLabelSavedSchool->SetCaption(school);
  TntLabelSavedCourse->SetCaption(course);
  TntLabelSavedTeacher->SetCaption(teacher);
}

void TFrame4_2_1::ZORVColorButton1Click(vcl::TObject*) {
  // A click that arrives while a save waits on the server returns here, and the scope keeps Saving
  // set for the rest of this method, so a second click does not start a second save.
  if (Saving) return;
  vcl::TFlagScope saving(Saving);
  WideString name = TNTEditName->Text();
  // The trimmed name goes back into the field, so a name of spaces only is refused as empty and
  // the saved name is the one shown.
  TTools::TrimSpaces(name);
  TNTEditName->SetText(name);
  if (name.empty()) {
    ShowError("ERR#LESSON_NOTNAME");
    return;
  }
  // Mode 1 creates and any other mode updates. On failure the page stays open, and any message
  // comes from the save method itself.
  if (!(Mode == 1 ? SaveNew(name) : SaveExisting(name))) return;

  const TLessonPagesContext& c = Context();
  if (Frame4_2) Frame4_2->Changed = false;
  // The save's waits may have shown another page meanwhile (a call, a partner's chat): the save is
  // reported, and that page stays.
  const bool stillShown = Visible();
  if (TMainWindowServices* w = MainWindowServices(); w && stillShown) w->LeaveCurrentFrame();
  if (c.Message) c.Message(Mode == 1 ? "MSG#LESSONTOOLS_OKCREATE" : "MSG#LESSONTOOLS_OKMODIFY");
  if (stillShown && c.ClickLessonsButton) c.ClickLessonsButton();
}

// The column name is spliced into the statement as text, so only fixed names are passed. A missing
// UserLangId callback gives id_users_lang=-1, and the reply must have a first row of exactly one
// field.
bool TFrame4_2_1::ReadMaximum(const char* column, AnsiString& field) {
  const TLessonPagesContext& c = Context();
  const int32_t userLangId = c.UserLangId ? c.UserLangId() : -1;
  vcl::TStringList rows;
  if (!c.OpenSQL ||
      !c.OpenSQL(AnsiString("SELECT max(") + column + ") FROM lecke WHERE id_users_lang=" + std::to_string(userLangId),
                 rows) ||
      rows.Count() == 0)
    return false;
  std::vector<AnsiString> fields;
  TTools::ParseReplyRow(rows.Get(0), fields);
  if (fields.size() != 1) return false;
  field = fields[0];
  return true;
}

// The defaults make an empty reply usable. With no lessons yet, id keeps the learner's base
// userLangId << 32 and the first id is that base plus 1; for userLangId 5 that is 21474836481. An
// empty sort maximum leaves sort at 1, so the first sort number is 2.
bool TFrame4_2_1::AllocateLessonNumbers(int64_t& lessonId, int32_t& sortNumber) {
  const TLessonPagesContext& c = Context();
  const int32_t userLangId = c.UserLangId ? c.UserLangId() : -1;
  int64_t id = -1;
  int32_t sort = -1;
  AnsiString field;
  if (ReadMaximum("id", field)) {
    // Going through uint32_t keeps userLangId to its 32 bits before the shift, so its sign never
    // spreads into the high half.
    id = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(userLangId)) << 32);
    ParseNumber(field, id);
  }
  if (ReadMaximum("sortnumber", field)) {
    sort = 1;
    ParseNumber(field, sort);
  }
  // A full low half would carry the next id into another learner's id space.
  if (id == -1 || sort == -1 || (static_cast<uint64_t>(id) & kLowHalf) == kLowHalf ||
      sort == std::numeric_limits<int32_t>::max()) {
    ShowError("ERR#LESSON_CREATE");
    return false;
  }
  // The check above uses -1 to mean a failed reply. A largest id of 0x5FFFFFFFF has an all-ones
  // low half and is refused, and a sort number at the int32 maximum would overflow on this
  // increment.
  lessonId = id + 1;
  sortNumber = sort + 1;
  return true;
}

// The item count is checked before anything changes, and the page's values are read before the
// server waits. Numbers are allocated next, and only then is the store backed up and changed.
// Every failure after Backup restores the store, so it does not hold a lesson the server lacks.
bool TFrame4_2_1::SaveNew(const WideString& name) {
  const TLessonPagesContext& c = Context();
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr;
  TFrame4_2* composer = Frame4_2;
  if (!lessons || !drills || !composer) return false;
  const int32_t userLangId = c.UserLangId ? c.UserLangId() : -1;

  // The composer's words, refused whole before anything changes when they pass a lesson's room.
  std::vector<int64_t> flat;
  int32_t flatCount = 0;
  // Flattens the composer's first LessonRowCount rows into word ids, with room for kMaxRows ×
  // (kMaxSrcIds + 1) ids, and reports how many in flatCount.
  drills->FlattenWordIds(
      std::span<const TWordLine>(composer->LessonRows.data(), static_cast<size_t>(composer->LessonRowCount)),
      TFrame4_2::kMaxRows * (TWordLine::kMaxSrcIds + 1), flatCount, flat);
  if (flatCount > TLessonTools::kMaxItems) {
    ShowError("ERR#LESSONTOOLS_ITEMNUMBER");
    return false;
  }

  // The properties as the page showed them when saved, before the waits below.
  const WideString book = ZORVComboBoxBook->Text();
  const WideString school = TntLabelSavedSchool->Caption();
  const WideString course = TntLabelSavedCourse->Caption();
  const WideString teacher = TntLabelSavedTeacher->Caption();
  const WideString password = TNTEditPassword->Text();
  const int32_t sharing = CheckBoxSharing->Checked() ? 1 : 0;

  // The id and the sort number come fresh from the server on every attempt.
  LessonId = -1;
  SortNumber = -1;
  int64_t newId = -1;
  int32_t newSort = -1;
  if (!AllocateLessonNumbers(newId, newSort)) return false;
  LessonId = newId;
  SortNumber = newSort;

  if (!lessons->Backup()) return false;
  // The composer's item list is replaced by the flattened ids, and items views that storage, so it
  // must stay untouched until the SQL below is built.
  composer->ItemIdCount = flatCount;
  std::copy_n(flat.begin(), flatCount, composer->ItemIds.begin());
  const std::span<const int64_t> items(composer->ItemIds.data(), static_cast<size_t>(composer->ItemIdCount));
  // The fourth argument is -1 here, where the take-over passes its source lesson's id.
  if (!lessons->CreateLesson(SortNumber, name, LessonId, -1, sharing, password, 0, book, school, course, teacher) ||
      !lessons->AddItems(items, LessonId)) {
    lessons->Restore();
    return false;
  }

  // One CRLF-joined batch holds the lesson's rows from NewLessonLines, then one lecke_forditas row
  // per item, and is sent in a single ExecSQL.
  const AnsiString id = std::to_string(LessonId);
  AnsiString sql = lessonpages::NewLessonLines(
      {LessonId, userLangId, -1, SortNumber, name, sharing, password, book, school, course, teacher});
  for (const int64_t item : items)
    sql += "INSERT INTO lecke_forditas (id_lecke,id_forditas) VALUES (" + id + "," + std::to_string(item) + ")\r\n";
  // A refused or missing server call restores the store, so store and server keep the same
  // lessons.
  if (!c.ExecSQL || !c.ExecSQL(sql)) {
    ShowError("ERR#LESSON_UPDATE");
    lessons->Restore();
    return false;
  }
  lessons->DropBackup();
  drills->PoolsReady = false;
  return true;
}

// Changes only name, book, sharing and password: in the store first, then on the server by one
// UPDATE on LessonId. School, course and teacher are left as they are.
bool TFrame4_2_1::SaveExisting(const WideString& name) {
  const TLessonPagesContext& c = Context();
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  if (!lessons || !lessons->Backup()) return false;
  const WideString book = ZORVComboBoxBook->Text();
  const WideString password = TNTEditPassword->Text();
  const int32_t sharing = CheckBoxSharing->Checked() ? 1 : 0;
  if (!lessons->SetProperties(name, book, LessonId, sharing, password)) {
    lessons->Restore();
    return false;
  }
  const AnsiString sql = "UPDATE lecke SET name=" + Quoted(name) + ",sharing=" + std::to_string(sharing) +
                         ",password=" + Quoted(password) + ",training_book=" + Quoted(book) +
                         " WHERE id=" + std::to_string(LessonId) + "\r\n";
  if (!c.ExecSQL || !c.ExecSQL(sql)) {
    ShowError("ERR#LESSON_UPDATE");
    lessons->Restore();
    return false;
  }
  lessons->DropBackup();
  return true;
}

// Ignored during a save. Mode 1 returns to the composer and any other mode to Frame4_4, each with
// its own header key and page number; without the window services the target page is just made
// visible.
void TFrame4_2_1::ZORVColorButton2Click(vcl::TObject*) {
  if (Saving) return;
  TMainWindowServices* w = MainWindowServices();
  SetVisible(false);
  if (w) w->LogAction(20421);
  vcl::TControl* page = Mode == 1 ? static_cast<vcl::TControl*>(Frame4_2) : Frame4_4;
  if (w)
    w->ShowPage(page, Mode == 1 ? "FRAME42#HEADER_NEW" : "FRAME44#HEADER", Mode == 1 ? 10042 : 10044);
  else if (page)
    page->SetVisible(true);
}
