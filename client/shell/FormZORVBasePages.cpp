// The start-up pages of the learner's profile: the base-data page (level, book, school, course,
// teacher) and the time-zone page, and the blinking start hint after the first setting of the level.
#include <cstdint>

#include "client/shell/FormZORV.h"
#include "client/shell/FrameBase.h"
#include "client/shell/SettingsPages.h"

// Refills the level list with six translated entries (keys FRAMEBASE#LEVEL0 to FRAMEBASE#LEVEL5)
// and selects the one at TrainingLevel. When Frame82 exists, it also copies that page's saved
// book, school, course and teacher captions into the edit fields. It then disables the menu and
// prepares the page before raising it.
void TFormZORV::ShowFrameBase(bool firstSetup) {
  vcl::TWideStrings* levels = FrameBase->ZORVComboBoxLevel->GetItems();
  levels->Clear();
  for (int level = 0; level <= 5; ++level) levels->Add(TranslateKey("FRAMEBASE#LEVEL" + vcl::IntToStr(level)));
  // The level value is used directly as the item index: level 3 selects the fourth entry,
  // FRAMEBASE#LEVEL3.
  FrameBase->ZORVComboBoxLevel->SetItemIndex(TrainingLevel);
  if (Frame82) {
    FrameBase->ZORVComboBoxBook->SetText(Frame82->TntLabelSavedBook->Caption());
    FrameBase->TNTEditSchool->SetText(Frame82->TntLabelSavedSchool->Caption());
    FrameBase->TNTEditCourse->SetText(Frame82->TntLabelSavedCourse->Caption());
    FrameBase->TNTEditTeacher->SetText(Frame82->TntLabelSavedTeacher->Caption());
  }
  EnableMenu(false);
  FrameBase->Prepare(firstSetup);
  FrameBase->SetVisible(true);
  FrameBase->BringToFront();
}

// Each reply row with exactly four fields becomes one entry, shown as "timezone_diff ms_timezone",
// with the row id kept in the item's object slot. Rows with any other field count are skipped.
void TFormZORV::ShowFrameTimeZone() {
  TZORVComboBox* zones = FrameTimeZone->ZORVComboBoxTimeZone;
  vcl::TWideStrings* items = zones->GetItems();
  items->Clear();
  vcl::TStringList rows;
  if (OpenSQL("SELECT id, mysql_timezone, ms_timezone, timezone_diff FROM timezone_translate", rows, false)) {
    std::vector<AnsiString> fields;
    for (int i = 0; i < rows.Count(); ++i) {
      TTools::ParseReplyRow(rows[i], fields);
      if (fields.size() != 4) continue;
      const intptr_t id = std::atoi(fields[0].c_str());
      // The object slot holds the pointer-sized id, not an object; the selection loop below reads
      // it back with the matching cast.
      items->AddObject(vcl::Utf8ToWide(fields[3] + " " + fields[2]), reinterpret_cast<vcl::TObject*>(id));
    }
    // The selection is cleared first, so no entry is selected when no id equals TimeZoneId; if
    // several match, the last one wins.
    zones->SetItemIndex(-1);
    for (int i = 0; i < items->Count(); ++i)
      if (reinterpret_cast<intptr_t>(items->Objects(i)) == TimeZoneId) zones->SetItemIndex(i);
  }
  // These steps run even when the query fails, so the page then opens with an empty list.
  EnableMenu(false);
  FrameTimeZone->SetVisible(true);
  FrameTimeZone->BringToFront();
}

void TFormZORV::ShowClickHere() {
  TimerClickHere.SetEnabled(true);
  TntLabelClickHere->SetVisible(true);
  ImageClickHere->SetVisible(true);
}

// Each tick flips the hint's visibility: it stays shown for 1000 ms and hidden for 300 ms. The
// timer is stopped while its interval changes and then started again, so each new length counts
// from this tick.
void TFormZORV::TimerClickHereTimer(vcl::TObject*) {
  TimerClickHere.SetEnabled(false);
  const bool shown = !TntLabelClickHere->Visible();
  TntLabelClickHere->SetVisible(shown);
  ImageClickHere->SetVisible(shown);
  TimerClickHere.SetInterval(shown ? 1000 : 300);
  TimerClickHere.SetEnabled(true);
}
