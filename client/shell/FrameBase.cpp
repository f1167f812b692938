/*
 * Builds in code, from the helpers below, two start-up pages: the learner's level and base data,
 * and the time zone. TFrameBase::Prepare records whether this is the first setup and refills the
 * book list. Its Set button writes level, book, school, course and teacher into users_lang. After
 * a successful save it copies them into Frame82's labels, hides the page, enables the menu and
 * clears PoolsReady. TFrameTimeZone saves the chosen zone's id, looks up that zone's names and
 * asks the server for the current time there. It updates the main form's time-zone fields and
 * Frame81's label only when that gives an offset. The time-zone page hides itself on every
 * outcome.
 */
#include "client/shell/FrameBase.h"

#include <cstdint>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"

TFrameBase* FrameBase = nullptr;
TFrameTimeZone* FrameTimeZone = nullptr;

namespace {

constexpr vcl::TColor kFrameColor = 994989;

// A client-aligned panel that covers the whole frame and carries every other control.
TZORVPanel* Background(vcl::TFrame* frame) {
  auto* p = new TZORVPanel(frame);
  p->SetName("ZORVPanelBkgnd");
  p->SetParent(frame);
  p->SetAlign(vcl::alClient);
  p->SetBevelOuter(vcl::bvNone);
  p->SetBevelInner(vcl::bvLowered);
  p->SetColor(kPageFrameColor);
  p->SetCaption(WideString());
  return p;
}

vcl::TTntLabel* Label(vcl::TFrame* frame, vcl::TWinControl* parent, const char* name, int left, int top,
                      const char16_t* caption) {
  auto* l = new vcl::TTntLabel(frame);
  l->SetName(name);
  l->SetParent(parent);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetCaption(caption);
  l->Font()->SetName("Tahoma");
  l->Font()->SetHeight(-11);
  l->Font()->SetColor(kPageTextColor);
  return l;
}

// Every combo box is 21 pixels high and uses this page's frame and background colours.
TZORVComboBox* Combo(vcl::TFrame* frame, vcl::TWinControl* parent, const char* name, int left, int top, int width) {
  auto* c = new TZORVComboBox(frame);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, 21);
  c->SetColorFrame(kFrameColor);
  c->SetColorBkgnd(kPageFrameColor);
  // The drop-down button's pictures, as every own combo box has them.
  if (DataModuleZORV) c->SetImages(DataModuleZORV->ImageListCombo);
  return c;
}

// A 2-pixel-high, captionless panel drawn as a horizontal rule.
TZORVPanel* Separator(vcl::TFrame* frame, vcl::TWinControl* parent, const char* name, int left, int top, int width) {
  auto* p = new TZORVPanel(frame);
  p->SetName(name);
  p->SetParent(parent);
  p->SetBounds(left, top, width, 2);
  p->SetCaption(WideString());
  return p;
}

// Every button is 25 pixels high and takes the shared button images when the data module exists.
TZORVColorButton* Button(vcl::TFrame* frame, vcl::TWinControl* parent, const char* name, int left, int top, int width,
                         const char16_t* caption) {
  auto* b = new TZORVColorButton(frame);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(left, top, width, 25);
  b->SetCaption(caption);
  if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  return b;
}

WideString EditText(const vcl::TTntEdit* edit) { return edit->Text(); }

// Converts the text to UTF-8 and escapes it for use inside the single-quoted SQL literals below.
AnsiString SqlText(const WideString& text) { return TTools::EscapeSQL(vcl::WideToUtf8(text)); }

}  // namespace

TFrameBase::TFrameBase(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("FrameBase");
  SetBounds(0, 0, 260, 284);
  SetColor(kPageFrameColor);
  SetVisible(false);
  ZORVPanelBkgnd = Background(this);
  TntLabelLevel = Label(this, ZORVPanelBkgnd, "TntLabelLevel", 26, 24, u"Tudásszint");
  TntLabelLevel->Font()->SetColor(15359);
  ZORVComboBoxLevel = Combo(this, ZORVPanelBkgnd, "ZORVComboBoxLevel", 24, 39, 209);
  // The level can only be picked from the list, so its item index is the level. The book combo
  // allows free text.
  ZORVComboBoxLevel->SetStyleEditable(false);
  TntLabelBook = Label(this, ZORVPanelBkgnd, "TntLabelBook", 26, 69, u"Könyv címe");
  ZORVComboBoxBook = Combo(this, ZORVPanelBkgnd, "ZORVComboBoxBook", 24, 84, 209);
  ZORVComboBoxBook->SetStyleEditable(true);
  // A framed field drawn by the own edit, the typing done in a plain edit lying inside it.
  auto field = [this](const char* frameName, const char* editName, int top, TZORVEdit*& frame, vcl::TTntEdit*& edit) {
    frame = new TZORVEdit(this);
    frame->SetName(frameName);
    frame->SetParent(ZORVPanelBkgnd);
    frame->SetBounds(24, top, 209, 21);
    // The frame is disabled and only draws, so input goes to the plain edit laid on top of it.
    frame->SetEnabled(false);
    frame->SetColorFrame(kFrameColor);
    frame->SetColorBkgnd(kPageFrameColor);
    edit = new vcl::TTntEdit(this);
    edit->SetName(editName);
    edit->SetParent(ZORVPanelBkgnd);
    // The edit sits 4 pixels in from each side and 3 down: left 24+4=28, width 209-8=201.
    edit->SetBounds(28, top + 3, 201, 16);
    edit->SetBorderStyle(vcl::bsNone);
    edit->SetText(WideString());
  };
  TntLabelSchool = Label(this, ZORVPanelBkgnd, "TntLabelSchool", 26, 109, u"Iskola neve");
  field("ZORVEditSchool", "TNTEditSchool", 124, ZORVEditSchool, TNTEditSchool);
  TntLabelCourse = Label(this, ZORVPanelBkgnd, "TntLabelCourse", 26, 149, u"Tanfolyam");
  field("ZORVEditCourse", "TNTEditCourse", 164, ZORVEditCourse, TNTEditCourse);
  TntLabelTeacher = Label(this, ZORVPanelBkgnd, "TntLabelTeacher", 26, 189, u"Tanár neve");
  field("ZORVEditTeacher", "TNTEditTeacher", 204, ZORVEditTeacher, TNTEditTeacher);
  ZORVPanel3 = Separator(this, ZORVPanelBkgnd, "ZORVPanel3", 24, 236, 209);
  ZORVColorButtonSetBase = Button(this, ZORVPanelBkgnd, "ZORVColorButtonSetBase", 96, 247, 137, u"Beállítás");
  ZORVColorButtonSetBase->SetDefault(true);
  ZORVColorButtonSetBase->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSetBaseClick(s); };
  if (Translator) Translator->TranslateFrame(this);
  // Stays false until Prepare passes the real value.
  FirstSetup = false;
}

void TFrameBase::Prepare(bool firstSetup) {
  FirstSetup = firstSetup;
  LoadBooks();
}

void TFrameBase::LoadBooks() {
  // The combo's text (the saved book) stays while its list is refilled.
  const WideString current = ZORVComboBoxBook->GetText();
  vcl::TWideStrings* items = ZORVComboBoxBook->GetItems();
  items->Clear();
  vcl::TStringList rows;
  // Lists the books of shared lessons that are not blank and have at least three lessons, in title
  // order. If the query fails, the list stays empty and the text is not put back.
  if (!FormZORV->OpenSQL("SELECT training_book, count(*) AS darab FROM lecke WHERE sharing=1 and training_book<>'' "
                         "GROUP BY 1 HAVING darab>=3 ORDER BY training_book",
                         rows))
    return;
  std::vector<AnsiString> fields;
  int selected = -1;
  for (int i = 0; i < rows.Count(); ++i) {
    TTools::ParseReplyRow(rows[i], fields);
    // Rows that do not parse into exactly two fields are skipped.
    if (fields.size() != 2) continue;
    const WideString book = vcl::Utf8ToWide(fields[0]);
    const int index = items->Add(book);
    // The saved book is selected if it is in the list. If the same title appears more than once,
    // the last match wins.
    if (book == current) selected = index;
  }
  if (selected >= 0) ZORVComboBoxBook->SetItemIndex(selected);
  // The text is put back after the selection, so a typed book that is not in the list still shows.
  ZORVComboBoxBook->SetText(current);
}

void TFrameBase::ZORVColorButtonSetBaseClick(vcl::TObject*) {
  const int level = ZORVComboBoxLevel->GetItemIndex();
  // With no level chosen, the click does nothing and the page stays open.
  if (level == -1) return;
  TFormZORV* f = FormZORV;
  const WideString book = ZORVComboBoxBook->GetText(), school = EditText(TNTEditSchool),
                   course = EditText(TNTEditCourse), teacher = EditText(TNTEditTeacher);
  AnsiString statement = "UPDATE users_lang SET ";
  // The level is the combo's index, so the third item gives training_level=2.
  statement += "training_level=" + vcl::IntToStr(level) + ", ";
  // A new level starts both status columns again.
  if (level != f->TrainingLevel) statement += "topic_status=0, grammar_status=0, ";
  statement += "training_book='" + SqlText(book) + "', ";
  statement += "training_school='" + SqlText(school) + "', ";
  statement += "training_course='" + SqlText(course) + "', ";
  statement += "training_teacher='" + SqlText(teacher) + "' ";
  // Only the row with this user-language id is changed.
  statement += "WHERE id=" + vcl::IntToStr(f->UserLangId) + "\r\n";
  // On failure the page stays open, and the form's level and Frame82's labels keep their old
  // values.
  if (!f->ExecSQL(statement, false)) {
    f->ShowError("ERR#BASEUPDATE");
    return;
  }
  f->TrainingLevel = level;
  if (Frame82) {
    // The level's caption is a translation key built from its number, for example FRAME8#LEVEL2.
    Frame82->TntLabelSavedLevel->SetCaption(f->TranslateKey("FRAME8#LEVEL" + vcl::IntToStr(level)));
    Frame82->TntLabelSavedBook->SetCaption(book);
    Frame82->TntLabelSavedSchool->SetCaption(school);
    Frame82->TntLabelSavedCourse->SetCaption(course);
    Frame82->TntLabelSavedTeacher->SetCaption(teacher);
  }
  SetVisible(false);
  f->EnableMenu(true);
  f->PoolsReady = false;
  f->ShowMsg("MSG#BASEUPDATE_OK");
  // Only the first setup moves on to the click-here prompt.
  if (FirstSetup) f->ShowClickHere();
}

TFrameTimeZone::TFrameTimeZone(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("FrameTimeZone");
  SetBounds(0, 0, 460, 91);
  SetColor(kPageFrameColor);
  SetVisible(false);
  ZORVPanelBkgnd = Background(this);
  TntLabelLevel = Label(this, ZORVPanelBkgnd, "TntLabelLevel", 18, 16, u"Időzóna");
  ZORVComboBoxTimeZone = Combo(this, ZORVPanelBkgnd, "ZORVComboBoxTimeZone", 96, 13, 345);
  ZORVComboBoxTimeZone->SetStyleEditable(false);
  ZORVComboBoxTimeZone->SetSorted(true);
  ZORVComboBoxTimeZone->Font()->SetName("Courier New");
  ZORVPanel5 = Separator(this, ZORVPanelBkgnd, "ZORVPanel5", 18, 44, 423);
  ZORVColorButtonCancel = Button(this, ZORVPanelBkgnd, "ZORVColorButtonCancel", 181, 55, 105, u"Vissza");
  ZORVColorButtonCancel->SetCancel(true);
  ZORVColorButtonCancel->OnClick = [this](vcl::TObject* s) { ZORVColorButtonCancelClick(s); };
  ZORVColorButtonSetTimeZone =
      Button(this, ZORVPanelBkgnd, "ZORVColorButtonSetTimeZone", 296, 55, 145, u"Beállítás");
  ZORVColorButtonSetTimeZone->SetDefault(true);
  ZORVColorButtonSetTimeZone->OnClick = [this](vcl::TObject* s) { ZORVColorButtonSetTimeZoneClick(s); };
  if (Translator) Translator->TranslateFrame(this);
}

void TFrameTimeZone::ZORVColorButtonSetTimeZoneClick(vcl::TObject*) {
  const int index = ZORVComboBoxTimeZone->GetItemIndex();
  // With no zone chosen, the click does nothing and the page stays open.
  if (index < 0) return;
  TFormZORV* f = FormZORV;
  const vcl::TWideStrings* items = ZORVComboBoxTimeZone->GetItems();
  // Each item's object slot holds the zone id as an integer, not a pointer, and it is read back as
  // an int.
  const int zone = static_cast<int>(reinterpret_cast<intptr_t>(items->Objects(index)));
  const WideString zoneText = items->Strings(index);
  // The new zone is stored first. The lookups below do not undo it if they fail.
  if (f->ExecSQL("UPDATE users SET timezone=" + vcl::IntToStr(zone) + " WHERE id=" + vcl::IntToStr(f->UserId) + "\r\n",
                 false)) {
    // -1.0 marks an offset that was not obtained, and it decides which message follows.
    double offset = -1.0;
    AnsiString mysqlZone, msZone, diffText;
    vcl::TStringList rows;
    if (f->OpenSQL("SELECT mysql_timezone, ms_timezone, timezone_diff FROM timezone_translate WHERE id=" +
                       vcl::IntToStr(zone),
                   rows, false) &&
        rows.Count() > 0) {
      std::vector<AnsiString> fields;
      TTools::ParseReplyRow(rows[0], fields);
      if (fields.size() == 3) {
        mysqlZone = fields[0];
        msZone = fields[1];
        diffText = fields[2];
      }
    }
    // Without the server-side zone name, no time query is made and the offset stays -1.0.
    if (!mysqlZone.empty()) {
      vcl::TStringList now;
      if (f->OpenSQL("SELECT CONVERT_TZ(UTC_TIMESTAMP(), 'UTC', '" + TTools::EscapeSQL(mysqlZone) + "')", now,
                     false) &&
          f->Interpreter_TimeZone(now))
        offset = f->TimeZoneDiff;
    }
    // Only with an offset does the in-memory zone follow the stored one. Otherwise the stored zone
    // has changed, but the form's fields and Frame81's label keep their old values.
    if (offset != -1.0) {
      if (Frame81) {
        Frame81->ZORVSimpleLabelTimeZone->SetCaption(zoneText);
        Frame81->ZORVSimpleLabelTimeZone->SetHint(zoneText);
      }
      f->TimeZoneId = zone;
      f->TimeZoneMySql = mysqlZone;
      f->TimeZoneMs = msZone;
      f->TimeZoneDiffText = diffText;
      f->ShowMsg("MSG#TIMEZONEPDATE_SET");
    } else {
      f->ShowMsg("MSG#TIMEZONEPDATE_OK");
    }
  } else {
    f->ShowError("ERR#TIMEZONEPDATE");
  }
  // The page closes and the menu comes back whatever the outcome.
  SetVisible(false);
  f->EnableMenu(true);
}

void TFrameTimeZone::ZORVColorButtonCancelClick(vcl::TObject*) {
  SetVisible(false);
  FormZORV->EnableMenu(true);
}
