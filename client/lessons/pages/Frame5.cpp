/*
 * A dictionary page built on TWordListPage. It has a search field, a lesson filter combo and a
 * timer that delays the search. Typing or changing the filter restarts the timer. When the timer
 * fires, the page gathers translation ids, either from the search text or, with no text, from the
 * one chosen lesson. It turns them into word rows through the drills form, adds one grid row per
 * lesson that holds each word, sorts and fills the grid, and selects the row that ChooseRow picks.
 * Init puts two fixed entries ahead of the lessons in the combo, so combo index i from 2 on stands
 * for lessons_[i - 2]. BusyScope shows the hourglass during Init and during each search.
 */
#include "client/lessons/pages/Frame5.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "platform/vcl/Strings.h"

TFrame5* Frame5 = nullptr;

using pagelayout::Make;
using pagelayout::Title;

namespace {

// Holds the hourglass for a scope.
class BusyScope {
 public:
  BusyScope() {
    // Busy is looked up on every use; without it no hourglass is shown.
    if (WordPagesContext().Busy) WordPagesContext().Busy(true);
  }
  ~BusyScope() {
    if (WordPagesContext().Busy) WordPagesContext().Busy(false);
  }
  // Copying is disabled so that each Busy(true) is matched by exactly one Busy(false).
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

}  // namespace

TFrame5::TFrame5(vcl::TComponent* AOwner) : TWordListPage(AOwner, "Frame5", 52, 268) {
  TntLabelSearch = Title(this, this, "TntLabelSearch", 8, 4, 220, u"Keresés");
  ZORVEditSearch = Make<TZORVEdit>(this, this, "ZORVEditSearch", 8, 22, 240, 24);
  ZORVEditSearch->SetEnabled(false);
  // The text field lies inside the bounds of the disabled ZORVEditSearch: 14..242 across and
  // 26..42 down, within 8..248 and 22..46.
  TNTEditSearch = Make<vcl::TTntEdit>(this, this, "TNTEditSearch", 14, 26, 228, 16);
  TNTEditSearch->OnChange = [this](vcl::TObject* s) { TNTEditSearchChange(s); };
  TntLabelLessons = Title(this, this, "TntLabelLessons", 264, 4, 300, u"Leckék");
  ZORVComboBox1 = Make<TZORVComboBox>(this, this, "ZORVComboBox1", 264, 22, 300, 22);
  ZORVComboBox1->SetDropDownCount(16);
  if (DataModuleZORV) ZORVComboBox1->SetImages(DataModuleZORV->ImageListCombo);
  ZORVComboBox1->OnChange = [this](vcl::TObject* s) { ZORVComboBox1Change(s); };

  ZORVGrid1->OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) {
    ZORVGrid1MouseMove(s, sh, x, y);
  };
  ZORVGrid1->OnExit = [this](vcl::TObject* s) { ZORVGrid1Exit(s); };

  TimerSearch.SetInterval(400);
  // The timer stays off until the first change to the text.
  TimerSearch.SetEnabled(false);
  TimerSearch.SetOnTimer([this](vcl::TObject* s) { TimerSearchTimer(s); });

  if (Translator) Translator->TranslateFrame(this);
}

void TFrame5::Init() {
  BusyScope busy;
  TNTEditSearch->SetText(WideString());
  Image->Picture()->SetGraphic(nullptr);

  lessons_.clear();
  TLessonTools* store = WordPagesContext().LessonTools ? WordPagesContext().LessonTools() : nullptr;
  // With no store, or a failed listing, lessons_ stays empty and the combo holds only the two
  // fixed entries.
  if (store) store->ListLessons(lessons_, TLessonTools::kMaxLessons);
  vcl::TWideStringList items;
  // Index 0 is all words, index 1 the own lessons' words, and the timer relies on this order.
  items.Add(TranslateKey("FRAME5#SELECTALL"));
  items.Add(TranslateKey("FRAME5#SELECTALLOWN"));
  for (const TLesson& lesson : lessons_) items.Add(lesson.Name);
  ZORVComboBox1->SetItems(&items);
  ZORVComboBox1->SetItemIndex(0);

  ResetGrid("FRAME5#GRIDHEADER3");
  PlayVoice = true;
  // The scroll bar holds a single position until rows exist.
  TntScrollBar->SetParams(1, 1, 1);
  TntScrollBar->SetLargeChange(8);
}

void TFrame5::TNTEditSearchChange(vcl::TObject*) {
  // Disabling and then enabling the timer restarts its countdown, so a search runs only after a
  // pause in typing.
  TimerSearch.SetEnabled(false);
  // After the first letter the learner is likely to type on: wait longer.
  TimerSearch.SetInterval(TNTEditSearch->Text().size() == 1 ? 1000 : 400);
  TimerSearch.SetEnabled(true);
}

void TFrame5::ZORVComboBox1Change(vcl::TObject* Sender) {
  // Emptying the text and restarting the timer makes a filter change search the new filter alone.
  TNTEditSearch->SetText(WideString());
  TNTEditSearchChange(Sender);
}

void TFrame5::CollectSearchIds(const WideString& text, std::vector<int64_t>& ids) {
  const TWordPagesContext& c = WordPagesContext();
  TDataTools* data = c.DataTools ? c.DataTools() : nullptr;
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  if (!data) return;
  // -1 is used when the context gives no UserLangId.
  const int32_t userLangId = c.UserLangId ? c.UserLangId() : -1;
  std::vector<int64_t> words;
  // At most kMaxSearchWords (1000) words are searched.
  data->SearchWords(userLangId, true, true, text, 0, words, kMaxSearchWords, 0);
  std::vector<TTranslationRef> refs;
  for (const int64_t wordId : words) {
    refs.clear();
    if (!data->ListWordTranslations(refs, wordId)) continue;
    for (const TTranslationRef& ref : refs) {
      // Beyond this many ids the rest of the words are left out; the 40 rows are long filled.
      if (static_cast<int32_t>(ids.size()) >= kMaxCollectedIds) return;
      // A translation that some lesson holds is taken outright. Any other translation is judged by
      // its owner and its deleted flag.
      bool take = lessons && lessons->IsItemInLessons(ref.Id);
      if (!take) {
        int32_t owner = 0;
        bool deleted = true;
        // Kind 1 is read as a destination translation and every other kind as a source
        // translation. deleted starts as true, so a translation that cannot be read is never
        // taken.
        const bool known = ref.Kind == 1
                               ? data->GetDstTranslation(&owner, nullptr, ref.Id, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, &deleted)
                               : data->GetSrcTranslation(&owner, nullptr, ref.Id, nullptr, &deleted);
        // The translation's owner must be 0 or equal to userLangId.
        take = known && !deleted && (owner == 0 || owner == userLangId);
      }
      if (take) ids.push_back(ref.Id);
    }
  }
}

// Four passes run in order, and the first pass that matches any row wins; within a pass the lowest
// row wins. For "run": pass one takes a destination of "run" or "to run"; pass two a source of
// exactly "run"; pass three a source starting "run; "; pass four a source holding "; run; " or
// ending in "; run". The result is i + 1 because grid row 0 is the header.
int TFrame5::ChooseRow(const WideString& text) const {
  const WideString search = vcl::WideLowerCase(text);
  const WideString withTo = u"to " + search;
  const WideString followed = search + u"; ";
  const WideString inside = u"; " + search + u"; ";
  const WideString last = u"; " + search;
  auto equal = [](const WideString& a, const WideString& b) { return vcl::WideCompareText(a, b) == 0; };
  const std::function<bool(const WideString& dst, const WideString& src)> passes[] = {
      [&](const WideString& dst, const WideString&) { return equal(dst, search) || equal(dst, withTo); },
      [&](const WideString&, const WideString& src) { return equal(src, search); },
      [&](const WideString&, const WideString& src) { return src.starts_with(followed); },
      [&](const WideString&, const WideString& src) {
        if (src.find(inside) != WideString::npos) return true;
        const size_t at = src.find(last);
        return at != WideString::npos && at + last.size() == src.size();
      },
  };
  // Each row is lowercased once here rather than once per pass.
  std::vector<WideString> dst(static_cast<size_t>(rowCount_)), src(static_cast<size_t>(rowCount_));
  for (int32_t i = 0; i < rowCount_; ++i) {
    dst[static_cast<size_t>(i)] = vcl::WideLowerCase(rows_[static_cast<size_t>(i)].DstText);
    src[static_cast<size_t>(i)] = vcl::WideLowerCase(rows_[static_cast<size_t>(i)].SrcText);
  }
  for (const auto& pass : passes)
    for (int32_t i = 0; i < rowCount_; ++i)
      if (pass(dst[static_cast<size_t>(i)], src[static_cast<size_t>(i)])) return i + 1;
  return 0;
}

void TFrame5::TimerSearchTimer(vcl::TObject*) {
  TimerSearch.SetEnabled(false);
  BusyScope busy;
  const TWordPagesContext& c = WordPagesContext();
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;

  // The filter: -1 all words, 0 the own lessons' words, else one lesson.
  const int item = ZORVComboBox1->GetItemIndex();
  // An index outside the lessons, such as -1 for no selection, keeps the all-words filter (-1).
  int64_t lessonId = -1;
  WideString lessonName;
  int32_t lessonSort = 0;
  if (item == 1) lessonId = 0;
  if (item >= 2 && item - 2 < static_cast<int>(lessons_.size())) {
    const TLesson& lesson = lessons_[static_cast<size_t>(item - 2)];
    lessonId = lesson.Id;
    lessonName = lesson.Name;
    lessonSort = lesson.SortNumber;
  }

  const WideString text = TNTEditSearch->Text();
  std::vector<int64_t> ids;
  // Search text takes precedence over the filter. With no text and the all-words or own-lessons
  // filter, ids stay empty.
  if (!text.empty())
    CollectSearchIds(text, ids);
  else if (lessonId > 0 && lessons)
    lessons->ReadItems(ids, lessonId, TLessonTools::kMaxItems);

  // The count is reset first, so a missing drills form leaves the grid empty.
  wordRowCount_ = 0;
  if (TFormZORVDrills* drills = c.Drills ? c.Drills() : nullptr)
    drills->BuildWordRows(ids, true, true, kMaxRows, wordRowCount_, wordRows_);

  rowCount_ = 0;
  // Without a search, every word row of the one chosen lesson gets that lesson's name and sort
  // number. Filling stops at the first row AppendRow refuses.
  if (lessonId > 0 && text.empty()) {
    for (int32_t w = 0; w < wordRowCount_; ++w)
      if (!AppendRow(wordRows_[static_cast<size_t>(w)], lessonName, lessonSort, kMaxRows)) break;
  } else {
    std::vector<TLesson> holders;
    // A word shows once for each lesson that holds it, and only for the chosen lesson when one is
    // chosen. Under the all-words filter, a word that no lesson holds still shows with an empty
    // lesson name. Under the own-lessons filter such a word is left out.
    for (int32_t w = 0; w < wordRowCount_ && rowCount_ < kSearchRows; ++w) {
      const TWordLine& line = wordRows_[static_cast<size_t>(w)];
      holders.clear();
      if (lessons) lessons->FindLessonsWithItem(holders, line.DstId, TLessonTools::kMaxLessons);
      for (const TLesson& lesson : holders)
        if (lessonId <= 0 || lesson.Id == lessonId) AppendRow(line, lesson.Name, lesson.SortNumber, kSearchRows);
      if (holders.empty() && lessonId == -1) AppendRow(line, WideString(), 0, kSearchRows);
    }
  }

  // The rows are sorted before the grid is filled, and ChooseRow scans them in that sorted order.
  SortRows(0);
  FillGrid();

  const int chosen = ChooseRow(text);
  const int selected = chosen > 0 ? chosen : 1;
  // The chosen row shows as the sixth visible one.
  ZORVGrid1->SetTopRow(selected - 5 > 1 ? selected - 5 : 1);
  // This is set before SetRow so that the details SetRow starts find it.
  PlayVoice = chosen > 0;
  ZORVGrid1->SetRow(selected);  // starts the details as a click does
  // The top row is set again so that the placement holds after SetRow.
  ZORVGrid1->SetTopRow(selected - 5 > 1 ? selected - 5 : 1);
}

void TFrame5::ZORVGrid1MouseMove(vcl::TObject*, vcl::TShiftState, int, int Y) {
  // Within the header row's height the cursor becomes crSort.
  const vcl::TCursor wanted = Y < kRowHeight ? crSort : vcl::crDefault;
  if (ZORVGrid1->Cursor() != wanted) ZORVGrid1->SetCursor(wanted);
}

// Leaving the grid resets the cursor, so crSort does not stay after a move over the header.
void TFrame5::ZORVGrid1Exit(vcl::TObject*) { ZORVGrid1->SetCursor(vcl::crDefault); }
