#pragma once
// TLessonPagesContext: what the lesson menu, the composer and the properties page need of the main
// window, filled by the shell (as TWordPagesContext is for the word pages), read at every call
// because the stores change at login. Tests replace single members (the voice, the questions).
//
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "platform/vcl/Types.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

namespace vcl {
class TControl;
}

class TDataTools;
class TLessonTools;
class TFormZORVDrills;
namespace vcl {
class TCustomForm;
class TPicture;
}  // namespace vcl

// The main window's page title, page frame and help-video image, which a word dialog hides while
// it is up, and the work area it is centred over (screen coordinates).
struct TLessonDialogArea {
  vcl::TControl* InfoImage = nullptr;
  vcl::TControl* Caption = nullptr;
  vcl::TControl* Header = nullptr;
  vcl::TControl* Panel = nullptr;
  vcl::TControl* Footer = nullptr;
  vcl::TRect WorkArea;
};

struct TLessonPagesContext {
  std::function<TDataTools*()> DataTools;
  std::function<TLessonTools*()> LessonTools;
  // The word rows (BuildWordRows, FlattenWordIds) and PoolsReady.
  std::function<TFormZORVDrills*()> Drills;
  std::function<int32_t()> UserLangId;
  // Three-letter codes of the learned and the own language ("ENG", "HUN").
  std::function<AnsiString()> LearnedLangCode;
  std::function<AnsiString()> OwnLangCode;
  // The word's voices (own-language ids, then the learned-language one), without waiting.
  std::function<void(const int64_t* ids, int32_t count, int64_t dstId)> PlayWordSound;
  // The window's SQL wrappers with the login check.
  std::function<bool(const AnsiString& statement)> ExecSQL;
  std::function<bool(const AnsiString& statement, vcl::TStrings& rows)> OpenSQL;
  // Message windows by key; Question answers 1 Yes, 2 No.
  std::function<void(const AnsiString& key)> Error;
  std::function<void(const AnsiString& key)> Message;
  std::function<int(const AnsiString& key, int defaultButton)> Question;
  // The learner's saved training book, school, course and teacher (the learning settings page).
  std::function<void(WideString& book, WideString& school, WideString& course, WideString& teacher)> SavedTraining;
  // Clicks the main button "Leckék".
  std::function<void()> ClickLessonsButton;

  // The take-over page. A dialog shown modally, centred over the work area, with the page header,
  // frame and help image hidden while it is up; answers its modal result.
  std::function<int(vcl::TCustomForm* form)> ShowDialog;
  // A status picture of the picture holder ("ImageActive", "ImageInactive", "ImageActiveON",
  // "ImageInactiveON"); null when there is none.
  std::function<vcl::TPicture*(const char* name)> StatusPicture;
  // The word dialogs' surroundings, and the learner's training level (0..5) for a new word.
  std::function<TLessonDialogArea()> DialogArea;
  std::function<int32_t()> TrainingLevel;
};
TLessonPagesContext& LessonPagesContext();

// Shared by the lesson pages' sources.
namespace lessonpages {
inline TLessonPagesContext& Context() { return LessonPagesContext(); }
// The error window of key, when the window gave one.
void ShowError(const char* key);
// A text as an SQL string literal, in UTF-8.
AnsiString Quoted(const WideString& text);
// A new lesson's server row, as the composer's save and the take-over write it.
struct TNewLessonRow {
  int64_t id = 0;
  int32_t userLangId = 0;
  int64_t parentId = -1;
  int32_t sortNumber = 0;
  WideString name;
  int32_t sharing = 0;
  WideString password, book, school, course, teacher;
};
// The lines that store a new lesson's row and clear its items, ahead of the lines that add them.
// The gateway sends a batch again when its reply was lost: the row this batch already stored is
// then kept and its items are written anew, while another lesson's row under the id still fails
// the insert on its key.
AnsiString NewLessonLines(const TNewLessonRow& row);
}  // namespace lessonpages
