// The composer's dictionary changes: a new word, a common word's own synonyms, the learner's own
// word corrected or deleted. Each is one batch through the gateway, mirrored into the dictionary
// store and, for corrections, into every lesson in one batch of the lesson store; the lesson files
// are backed up first and the dictionary is reloaded from its files after any failure.
#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "client/lessons/dialogs/Form_ModifySynonym.h"
#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/dialogs/Form_NewWord.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/FlagScope.h"

namespace {

using lessonpages::Context;
using lessonpages::ShowError;

// Shown instead of a change that would give a word more own-language translations than it holds.
constexpr const char* kTooManyTranslations = "ERR#WORD_TOOMANYTRANSLATIONS";

// Level letters by training level 0..5; the two top levels share "u".
AnsiString LevelLetter(int32_t level) {
  static constexpr const char* kLetters[6] = {"s", "e", "p", "i", "u", "u"};
  return kLetters[std::clamp(level, 0, 5)];
}

int32_t UserLang() { return Context().UserLangId ? Context().UserLangId() : -1; }

using lessonpages::Quoted;

// The own-language field split into its synonyms, trimmed, empty ones dropped.
std::vector<WideString> Synonyms(WideString text) {
  TTools::TrimSpaces(text);
  std::vector<WideString> list;
  TTools::SplitBySemicolon(text, list);
  return list;
}

// Consecutive new ids after the largest one of the learner's user-language id in a table. The
// ids stay in the learner's id space: a run that would carry past its low 32 bits is refused.
class TNewIds {
 public:
  bool Query(const char* table, int64_t count) {
    const TLessonPagesContext& c = Context();
    const int32_t userLang = UserLang();
    vcl::TStringList rows;
    if (!c.OpenSQL ||
        !c.OpenSQL(AnsiString("SELECT max(id) FROM ") + table + " WHERE id_users_lang=" + std::to_string(userLang),
                   rows) ||
        rows.Count() == 0)
      return false;
    std::vector<AnsiString> fields;
    TTools::ParseReplyRow(rows[0], fields);
    if (fields.size() != 1) return false;
    // An empty field (no row yet) starts from the user-language id shifted left by 32 bits.
    int64_t last = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(userLang)) << 32);
    const AnsiString& f = fields[0];
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), parsed);
    if (!f.empty() && error == std::errc() && end == f.data() + f.size()) last = parsed;
    if (last > INT64_MAX - count || TDataTools::UserLangOfId(last + 1) != userLang ||
        TDataTools::UserLangOfId(last + count) != userLang)
      return false;
    next_ = last + 1;
    return true;
  }
  int64_t Take() { return next_++; }
  int64_t Next() const { return next_; }

 private:
  int64_t next_ = -1;
};

// A word's rows go in only where the same row is not there yet: the batch sent again after a lost
// reply adds nothing, and an id another row holds still fails on its key.
AnsiString TranslationLine(int64_t id, int32_t userLang, int64_t wordId, const WideString& text,
                           const AnsiString& langCode) {
  const AnsiString ids = std::to_string(id) + "," + std::to_string(userLang) + "," + std::to_string(wordId);
  const AnsiString lang = "'" + TTools::EscapeSQL(vcl::AnsiLowerCase(langCode)) + "'";
  return "INSERT INTO forditas (id,id_users_lang,id_szo,szo,lang,kiejtes,magyarazat,pelda,deleted,modified,"
         "srcchkinsert) SELECT " +
         ids + "," + Quoted(text) + "," + lang + ",'','','',0,now(),now() FROM DUAL WHERE NOT EXISTS (SELECT id FROM " +
         "forditas WHERE id=" + std::to_string(id) + " and id_users_lang=" + std::to_string(userLang) +
         " and id_szo=" + std::to_string(wordId) + " and szo=" + Quoted(text) + " and lang=" + lang + ")\r\n";
}

AnsiString WordLine(int64_t wordId, int32_t userLang, const AnsiString& level) {
  return "INSERT INTO szo (id,id_users_lang,szint,szofaj,deleted,modified) SELECT " + std::to_string(wordId) + "," +
         std::to_string(userLang) + ",'" + level + "',0,0,now() FROM DUAL WHERE NOT EXISTS (SELECT id FROM szo " +
         "WHERE id=" + std::to_string(wordId) + " and id_users_lang=" + std::to_string(userLang) + " and szint='" +
         level + "')\r\n";
}

AnsiString DeleteWordLines(int64_t wordId, int32_t userLang) {
  const AnsiString where = std::to_string(wordId) + " and id_users_lang=" + std::to_string(userLang) + "\r\n";
  return "UPDATE szo SET deleted=1 WHERE id=" + where + "UPDATE forditas SET deleted=1 WHERE id_szo=" + where;
}

AnsiString OwnLessons(int32_t userLang) {
  return " AND id_lecke IN (SELECT id FROM lecke WHERE id_users_lang=" + std::to_string(userLang) + ")\r\n";
}

// Every lesson of the learner that holds oldId gets newId too, unless it holds it already (the
// batch sent again after a lost reply adds nothing).
AnsiString AddBesideLine(int64_t newId, int64_t oldId, int32_t userLang) {
  const AnsiString added = std::to_string(newId);
  return "INSERT INTO lecke_forditas (id_lecke, id_forditas) SELECT id_lecke," + added +
         " FROM lecke_forditas WHERE id_forditas=" + std::to_string(oldId) +
         " AND id_lecke NOT IN (SELECT id_lecke FROM lecke_forditas WHERE id_forditas=" + added + ")" +
         OwnLessons(userLang);
}

AnsiString RemoveLine(int64_t id, int32_t userLang) {
  return "DELETE FROM lecke_forditas WHERE id_forditas=" + std::to_string(id) + OwnLessons(userLang);
}

using TItemChange = TLessonTools::TItemChange;

// Every lesson is to lose the row's translations, and the batch gets their lines.
void RemoveRowFromAllLessons(const TWordLine& row, int32_t userLang, std::vector<TItemChange>& changes,
                             AnsiString& sql) {
  changes.push_back(TItemChange::Removal(row.DstId));
  sql += RemoveLine(row.DstId, userLang);
  for (int32_t k = 0; k < row.SrcCount; ++k) {
    changes.push_back(TItemChange::Removal(row.SrcIds[static_cast<size_t>(k)]));
    sql += RemoveLine(row.SrcIds[static_cast<size_t>(k)], userLang);
  }
}

// The page title, the page frame and the help-video image hidden while a word dialog is up, and
// given back on every way out of the operation; the dialog centred over the work area.
class TDialogScope {
 public:
  TDialogScope() : area_(Context().DialogArea ? Context().DialogArea() : TLessonDialogArea{}) {
    infoImageWasVisible_ = area_.InfoImage && area_.InfoImage->Visible();
    for (vcl::TControl* c : {area_.InfoImage, area_.Caption, area_.Header, area_.Panel, area_.Footer})
      if (c) c->SetVisible(false);
  }
  ~TDialogScope() {
    for (vcl::TControl* c : {area_.Caption, area_.Header, area_.Panel, area_.Footer})
      if (c) c->SetVisible(true);
    if (area_.InfoImage) area_.InfoImage->SetVisible(infoImageWasVisible_);
  }
  TDialogScope(const TDialogScope&) = delete;
  TDialogScope& operator=(const TDialogScope&) = delete;

  vcl::TModalResult Show(vcl::TForm* dialog) {
    const vcl::TRect& r = area_.WorkArea;
    dialog->SetTop(r.Top + (r.Height() - dialog->Height()) / 2);
    dialog->SetLeft(r.Left + (r.Width() - dialog->Width()) / 2);
    const vcl::TModalResult result = dialog->ShowModal();
    if (vcl::Application) vcl::Application->ProcessMessages();
    return result;
  }

 private:
  TLessonDialogArea area_;
  bool infoImageWasVisible_ = false;
};

void ReloadDictionary(TDataTools* data) {
  if (data && !data->LoadAll()) ShowError("ERR#SYNC_READ");
}

// The end of every word change: the batch sent, the lessons' backup (when one was taken) dropped or
// restored, the dictionary saved. False after a failure, shown, with the dictionary read back.
bool CommitWordChange(bool stored, const AnsiString& sql, const char* errorKey, TDataTools* data,
                      TLessonTools* backedUp) {
  const TLessonPagesContext& c = Context();
  if (!stored || !c.ExecSQL || !c.ExecSQL(sql)) {
    ShowError(errorKey);
    if (backedUp) backedUp->Restore();
    ReloadDictionary(data);
    return false;
  }
  if (backedUp) backedUp->DropBackup();
  if (!data->SaveAll()) {
    ShowError("ERR#SYNC_WRITE");
    ReloadDictionary(data);
    return false;
  }
  return true;
}

}  // namespace

// ---- Adding ----

void TFrame4_2::ZORVColorButtonAddClick(vcl::TObject*) {
  if (Saving || !Form_NewWord) return;
  const TLessonPagesContext& c = Context();
  const WideString search = TNTEditSearch->Text();
  if (search.empty()) return;
  // The text as typed, case and blanks included, against the listed words' texts.
  const WideString withTo = u"to " + search;
  bool listed = false;
  for (int32_t i = 0; i < DictRowCount && !listed; ++i) {
    const TWordLine& row = DictRows[static_cast<size_t>(i)];
    std::vector<WideString> texts{row.DstText};
    TTools::SplitBySemicolon(row.SrcText, texts);
    listed = std::any_of(texts.begin(), texts.end(),
                         [&](const WideString& t) { return t == search || t == withTo; });
  }
  if (listed && (!c.Question || c.Question("QST#ISWORD", 2) != 1)) return;
  // The question's loop may have shown another page meanwhile: no dialog over it.
  if (!Visible()) return;

  vcl::TFlagScope saving(Saving);
  TDialogScope scope;
  Form_NewWord->ZORVSimpleLabelDST->SetCaption(vcl::AnsiToWide(c.LearnedLangCode ? c.LearnedLangCode() : ""));
  Form_NewWord->ZORVSimpleLabelSRC->SetCaption(vcl::AnsiToWide(c.OwnLangCode ? c.OwnLangCode() : ""));
  Form_NewWord->TntRichEditDST->SetText(search);
  Form_NewWord->TNTEditSRC->SetText(WideString());
  const uint32_t opening = Openings;
  if (scope.Show(Form_NewWord) != vcl::mrOk) return;
  // The composer opened again meanwhile (maybe on another lesson): the word was meant for the
  // lesson it showed before.
  if (Openings != opening || !Visible()) return;
  WideString learned = Form_NewWord->TntRichEditDST->Text();
  TTools::TrimSpaces(learned);
  const std::vector<WideString> synonyms = Synonyms(Form_NewWord->TNTEditSRC->Text());
  if (learned.empty() || synonyms.empty()) return;
  if (static_cast<int32_t>(synonyms.size()) > kMaxOwnTranslations) {
    ShowError(kTooManyTranslations);
    return;
  }
  CreateWord(learned, synonyms);
}

void TFrame4_2::CreateWord(const WideString& learned, const std::vector<WideString>& synonyms) {
  const TLessonPagesContext& c = Context();
  TDataTools* data = c.DataTools ? c.DataTools() : nullptr;
  if (!data) return;
  const uint32_t opening = Openings;
  const int32_t userLang = UserLang();
  const AnsiString learnedCode = c.LearnedLangCode ? c.LearnedLangCode() : "";
  const AnsiString ownCode = c.OwnLangCode ? c.OwnLangCode() : "";
  TNewIds words, translations;
  if (!words.Query("szo", 1) || !translations.Query("forditas", 1 + static_cast<int64_t>(synonyms.size()))) {
    ShowError("ERR#NEWWORD_CREATE");
    ReloadDictionary(data);
    return;
  }
  const int64_t wordId = words.Take();
  const AnsiString level = LevelLetter(c.TrainingLevel ? c.TrainingLevel() : 0);
  TDic* word = nullptr;
  bool stored = data->AddWord(userLang, level, wordId, 0, false, 0, 0, word);
  AnsiString sql = WordLine(wordId, userLang, level);
  const int64_t dstId = translations.Take();
  stored = stored && data->SetDstTranslation(word, userLang, wordId, dstId, learned, u"", u"", u"", u"", false, 0, 0);
  sql += TranslationLine(dstId, userLang, wordId, learned, learnedCode);
  for (const WideString& synonym : synonyms) {
    const int64_t id = translations.Take();
    stored = stored && data->AddSrcTranslation(word, userLang, wordId, id, synonym, false, 0, 0);
    sql += TranslationLine(id, userLang, wordId, synonym, ownCode);
  }
  if (!CommitWordChange(stored, sql, "ERR#NEWWORD", data, nullptr)) return;
  // Listed and added to the lesson only on the page that asked for it, when still shown on the
  // same lesson.
  if (!Visible() || Openings != opening) return;
  // The new word searched for without the typing cap; disabled, the two controls start no search.
  ZORVComboBox1->SetEnabled(false);
  TNTEditSearch->SetEnabled(false);
  ZORVComboBox1->SetItemIndex(0);
  TNTEditSearch->SetText(learned);
  TimerSearchTimer(nullptr);
  ZORVComboBox1->SetEnabled(true);
  TNTEditSearch->SetEnabled(true);
  for (int32_t i = 0; i < DictRowCount; ++i)
    if (DictRows[static_cast<size_t>(i)].WordId == wordId) {
      ZORVGrid1->SetRow(i + 1);
      CopyToLesson();
    }
}

// ---- Choosing the correction ----

void TFrame4_2::ZORVGrid1DblClick(vcl::TObject*) { PostMessage(Handle(), WM_MODIFYWORD, 0, 0); }

void TFrame4_2::Dispatch(TMessage& message) {
  if (message.Msg == WM_MODIFYWORD)
    OnModifyWordMessage(message);
  else
    vcl::TFrame::Dispatch(message);
}

void TFrame4_2::OnModifyWordMessage(TMessage&) {
  const int r = ZORVGrid1->Row();
  if (Saving || r < 1 || r > DictRowCount) return;
  if (TDataTools::UserLangOfId(DictRows[static_cast<size_t>(r - 1)].WordId) != 0)
    ModifyWord(r - 1);
  else
    ModifySynonym(r - 1);
}

// ---- A common word's own synonyms ----

void TFrame4_2::ModifySynonym(int32_t i) {
  if (i < 0 || i >= DictRowCount || !Form_ModifySynonym) return;
  const TLessonPagesContext& c = Context();
  TDataTools* data = c.DataTools ? c.DataTools() : nullptr;
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  if (!data || !lessons) return;
  const TWordLine row = DictRows[static_cast<size_t>(i)];
  const AnsiString learnedCode = c.LearnedLangCode ? c.LearnedLangCode() : "";
  const AnsiString ownCode = c.OwnLangCode ? c.OwnLangCode() : "";
  vcl::TFlagScope saving(Saving);
  TDialogScope scope;
  TForm_ModifySynonym* form = Form_ModifySynonym;
  form->ZORVSimpleLabelDSTORI->SetCaption(vcl::AnsiToWide(learnedCode));
  form->ZORVSimpleLabelSRCORI->SetCaption(vcl::AnsiToWide(ownCode));
  form->ZORVSimpleLabelSRC->SetCaption(vcl::AnsiToWide(ownCode));
  form->TntLabelDSTORI->SetCaption(row.DstText);
  form->TntLabelSRCORI->SetCaption(row.SrcText);
  form->TNTEditSRC->SetText(row.SrcOwnText);
  if (scope.Show(form) != vcl::mrOk) return;
  const std::vector<WideString> synonyms = Synonyms(form->TNTEditSRC->Text());

  const int32_t userLang = UserLang();
  std::vector<int64_t> common, own;
  for (int32_t k = 0; k < row.SrcCount; ++k) {
    const int64_t id = row.SrcIds[static_cast<size_t>(k)];
    const int32_t owner = TDataTools::UserLangOfId(id);
    if (owner == 0) common.push_back(id);
    if (owner == userLang) own.push_back(id);
  }
  if (static_cast<int32_t>(common.size() + synonyms.size()) > kMaxOwnTranslations) {
    ShowError(kTooManyTranslations);
    return;
  }
  TNewIds translations;
  if (!translations.Query("forditas", std::max<int64_t>(1, static_cast<int64_t>(synonyms.size())))) {
    ShowError("ERR#MODIFYSYNONIM");
    ReloadDictionary(data);
    return;
  }
  if (!lessons->Backup()) return;
  bool stored = data->MarkUserTranslationsDeleted(userLang, row.WordId);
  // Below the new ids: the batch sent again leaves the synonyms its first run added.
  AnsiString sql = "UPDATE forditas SET deleted=1 WHERE id_szo=" + std::to_string(row.WordId) +
                   " and id_users_lang=" + std::to_string(userLang) + " and id<" +
                   std::to_string(translations.Next()) + "\r\n";
  // The lessons change in one batch once the whole change is known: a word that 20 of 1,000
  // lessons hold would otherwise rewrite each of them once per translation.
  std::vector<TItemChange> changes;
  WorkIdCount = 0;
  WorkIds[static_cast<size_t>(WorkIdCount++)] = row.DstId;
  for (const int64_t id : common) WorkIds[static_cast<size_t>(WorkIdCount++)] = id;
  for (const WideString& synonym : synonyms) {
    const int64_t id = translations.Take();
    WorkIds[static_cast<size_t>(WorkIdCount++)] = id;
    stored = stored && data->AddSrcTranslation(nullptr, userLang, row.WordId, id, synonym, false, 0, 0);
    sql += TranslationLine(id, userLang, row.WordId, synonym, ownCode);
    changes.push_back(TItemChange::Beside(row.DstId, id));
    sql += AddBesideLine(id, row.DstId, userLang);
  }
  for (const int64_t id : own) {
    changes.push_back(TItemChange::Removal(id));
    sql += RemoveLine(id, userLang);
  }
  stored = stored && lessons->ChangeItemsInAll(changes);
  if (!CommitWordChange(stored, sql, "ERR#MODIFYSYNONIM", data, lessons)) return;
  RebuildRows(row.WordId, own);
}

// ---- The learner's own word ----

void TFrame4_2::ModifyWord(int32_t i) {
  if (i < 0 || i >= DictRowCount || !Form_ModifyWord) return;
  const TLessonPagesContext& c = Context();
  const TWordLine row = DictRows[static_cast<size_t>(i)];
  vcl::TFlagScope saving(Saving);
  TDialogScope scope;
  Form_ModifyWord->ZORVSimpleLabelDST->SetCaption(vcl::AnsiToWide(c.LearnedLangCode ? c.LearnedLangCode() : ""));
  Form_ModifyWord->ZORVSimpleLabelSRC->SetCaption(vcl::AnsiToWide(c.OwnLangCode ? c.OwnLangCode() : ""));
  Form_ModifyWord->TntRichEditDST->SetText(row.DstText);
  Form_ModifyWord->TNTEditSRC->SetText(row.SrcText);
  const vcl::TModalResult result = scope.Show(Form_ModifyWord);
  if (result == vcl::mrIgnore) {
    DeleteWord(row);
  } else if (result == vcl::mrOk) {
    WideString learned = Form_ModifyWord->TntRichEditDST->Text();
    TTools::TrimSpaces(learned);
    const std::vector<WideString> synonyms = Synonyms(Form_ModifyWord->TNTEditSRC->Text());
    if (learned.empty() || synonyms.empty()) return;
    if (static_cast<int32_t>(synonyms.size()) > kMaxOwnTranslations) {
      ShowError(kTooManyTranslations);
      return;
    }
    ReplaceWord(row, learned, synonyms);
  }
}

void TFrame4_2::DeleteWord(const TWordLine& row) {
  const TLessonPagesContext& c = Context();
  TDataTools* data = c.DataTools ? c.DataTools() : nullptr;
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  if (!data || !lessons || !lessons->Backup()) return;
  const int32_t userLang = UserLang();
  bool stored = data->MarkUserTranslationsDeleted(userLang, row.WordId);
  AnsiString sql = DeleteWordLines(row.WordId, userLang);
  std::vector<TItemChange> changes;
  RemoveRowFromAllLessons(row, userLang, changes, sql);
  stored = stored && lessons->ChangeItemsInAll(changes);
  if (!CommitWordChange(stored, sql, "ERR#DELETEWORD", data, lessons)) return;
  if (const int32_t i = DictRowOfWord(row.WordId); i >= 0) {
    RemoveDictRow(i);
    ShowDictRows();
    KeepCurrentRow(ZORVGrid1, DictRowCount, DictAnchorRow);
    ZORVGrid1Click(ZORVGrid1);
  }
  for (int32_t k = LessonRowCount - 1; k >= 0; --k) {
    if (LessonRows[static_cast<size_t>(k)].WordId != row.WordId) continue;
    RemoveLessonRow(k);
    ShowLessonRows();
    KeepCurrentRow(ZORVGrid2, LessonRowCount, LessonAnchorRow);
    ZORVGrid2Click(ZORVGrid2);
  }
}

void TFrame4_2::KeepCurrentRow(TZORVGrid* grid, int32_t count, int32_t& anchor) {
  if (count == 0)
    grid->SetRow(1);
  else if (grid->Row() > count)
    grid->SetRow(count);
  anchor = grid->Row();
}

void TFrame4_2::ReplaceWord(const TWordLine& row, const WideString& learned,
                            const std::vector<WideString>& synonyms) {
  const TLessonPagesContext& c = Context();
  TDataTools* data = c.DataTools ? c.DataTools() : nullptr;
  TLessonTools* lessons = c.LessonTools ? c.LessonTools() : nullptr;
  if (!data || !lessons) return;
  const int32_t userLang = UserLang();
  const AnsiString learnedCode = c.LearnedLangCode ? c.LearnedLangCode() : "";
  const AnsiString ownCode = c.OwnLangCode ? c.OwnLangCode() : "";
  const AnsiString level = LevelLetter(c.TrainingLevel ? c.TrainingLevel() : 0);
  TNewIds words, translations;
  if (!words.Query("szo", 1) || !translations.Query("forditas", 1 + static_cast<int64_t>(synonyms.size()))) {
    ShowError("ERR#MODIFYWORD_CREATE");
    ReloadDictionary(data);
    return;
  }
  if (!lessons->Backup()) return;
  bool stored = data->MarkUserTranslationsDeleted(userLang, row.WordId);
  AnsiString sql = DeleteWordLines(row.WordId, userLang);
  const int64_t wordId = words.Take();
  TDic* word = nullptr;
  stored = stored && data->AddWord(userLang, level, wordId, 0, false, 0, 0, word);
  sql += WordLine(wordId, userLang, level);
  std::vector<TItemChange> changes;  // one batch of the lessons, as for synonyms
  WorkIdCount = 0;
  auto addTranslation = [&](const WideString& text, bool isLearned) {
    const int64_t id = translations.Take();
    WorkIds[static_cast<size_t>(WorkIdCount++)] = id;
    stored = stored && (isLearned ? data->SetDstTranslation(word, userLang, wordId, id, text, u"", u"", u"", u"",
                                                            false, 0, 0)
                                  : data->AddSrcTranslation(word, userLang, wordId, id, text, false, 0, 0));
    sql += TranslationLine(id, userLang, wordId, text, isLearned ? learnedCode : ownCode);
    changes.push_back(TItemChange::Beside(row.DstId, id));
    sql += AddBesideLine(id, row.DstId, userLang);
  };
  addTranslation(learned, true);
  for (const WideString& synonym : synonyms) addTranslation(synonym, false);
  RemoveRowFromAllLessons(row, userLang, changes, sql);
  stored = stored && lessons->ChangeItemsInAll(changes);
  if (!CommitWordChange(stored, sql, "ERR#MODIFYWWORD", data, lessons)) return;
  std::vector<int64_t> removed{row.DstId};
  removed.insert(removed.end(), row.SrcIds.begin(), row.SrcIds.begin() + row.SrcCount);
  RebuildRows(row.WordId, removed);
}

// ---- Rebuilding ----

int32_t TFrame4_2::DictRowOfWord(int64_t wordId) const {
  for (int32_t i = 0; i < DictRowCount; ++i)
    if (DictRows[static_cast<size_t>(i)].WordId == wordId) return i;
  return -1;
}

void TFrame4_2::RebuildRows(int64_t key, const std::vector<int64_t>& removed) {
  TFormZORVDrills* drills = Context().Drills ? Context().Drills() : nullptr;
  if (!drills) return;
  const std::span<const int64_t> ids(WorkIds.data(), static_cast<size_t>(WorkIdCount));
  int32_t count = 0;
  drills->BuildWordRows(ids, false, false, 1, count, std::span<TWordLine>(&WorkRow, 1));
  if (const int32_t i = DictRowOfWord(key); count == 1 && i >= 0) {
    DictRows[static_cast<size_t>(i)] = WorkRow;
    ZORVGrid1->SetCells(0, i + 1, WorkRow.DstMarked);
    ZORVGrid1->SetCells(1, i + 1, WorkRow.SrcMarked);
  }
  count = 0;
  drills->BuildWordRows(ids, true, true, 1, count, std::span<TWordLine>(&WorkRow, 1));
  if (count != 1) return;
  const std::unordered_set<int64_t> gone(removed.begin(), removed.end());
  std::unordered_set<int64_t> fresh(WorkRow.SrcIds.begin(), WorkRow.SrcIds.begin() + WorkRow.SrcCount);
  fresh.insert(WorkRow.DstId);
  // What the row kept from an earlier correction moves on with it, to the word it now shows.
  std::vector<int64_t> carried;
  if (const auto it = RowKeptIds.find(key); it != RowKeptIds.end()) {
    carried = std::move(it->second);
    RowKeptIds.erase(it);
  }
  std::erase_if(carried, [&](int64_t id) { return fresh.contains(id) || gone.contains(id); });
  std::unordered_set<int64_t> kept(carried.begin(), carried.end());
  bool inLesson = false;
  for (int32_t k = 0; k < LessonRowCount; ++k) {
    const TWordLine& old = LessonRows[static_cast<size_t>(k)];
    if (old.WordId != key) continue;
    inLesson = true;
    std::vector<int64_t> oldIds{old.DstId};
    oldIds.insert(oldIds.end(), old.SrcIds.begin(), old.SrcIds.begin() + old.SrcCount);
    for (const int64_t id : oldIds)
      if (id != 0 && !fresh.contains(id) && !gone.contains(id) && kept.insert(id).second) carried.push_back(id);
    LessonRows[static_cast<size_t>(k)] = WorkRow;
    ZORVGrid2->SetCells(0, k + 1, WorkRow.DstMarked);
    ZORVGrid2->SetCells(1, k + 1, WorkRow.SrcMarked);
  }
  if (!inLesson || carried.empty()) return;
  std::vector<int64_t>& target = RowKeptIds[WorkRow.WordId];
  for (const int64_t id : carried)
    if (std::find(target.begin(), target.end(), id) == target.end()) target.push_back(id);
}
