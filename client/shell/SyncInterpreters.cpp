// The interpreters of the synchronisation replies: each reads the rows of its state's statement
// and writes what they hold into the window's fields, the stores, the partner and unread-message
// tables or the settings pages. Lookups skip rows of another width; loaders stop at the first row
// they cannot use, and a row with an id or number that is no number is such a row.
#include <charconv>
#include <cstdlib>

#include "client/conversation/ChatTools.h"
#include "client/conversation/pages/Frame31.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/lessons/store/StoreFiles.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"

namespace {

using TFields = std::vector<AnsiString>;

// Reads the whole text as a number of type Int; one leading '+' is allowed, which std::from_chars
// alone refuses. "+12" gives 12, while "", "+", "12a", "1.5" and a value out of Int's range give
// false, and out is then not to be relied on.
template <class Int>
bool ParseNumber(std::string_view text, Int& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Strict readers: false for a text that is no number.
bool Whole(const AnsiString& text, int32_t& out) { return ParseNumber(text, out); }
bool Id(const AnsiString& text, int64_t& out) { return ParseNumber(text, out); }
// Any whole number is a flag, non-zero meaning true: "2" reads as true and "x" fails.
bool Flag(const AnsiString& text, bool& out) {
  int32_t v = 0;
  if (!Whole(text, v)) return false;
  out = v != 0;
  return true;
}
// Where a field adds 0 when empty: any text that is no number gives 0.
int32_t WholeOrZero(const AnsiString& text) {
  // Empty text, or text such as "abc", reads as 0.
  int32_t v = 0;
  return Whole(text, v) ? v : 0;
}

WideString Utf8(const AnsiString& text) { return vcl::Utf8ToWide(text); }

// Splits one reply line into its fields.
const TFields& Row(const vcl::TStrings& lines, int i, TFields& fields) {
  // The same vector is refilled on each call, so a row's fields last only until the next Row;
  // callers that keep a row copy it.
  TTools::ParseReplyRow(lines.Strings(i), fields);
  return fields;
}

// Loaders that touch the stores show the hourglass and let pending messages run once first.
class TLoaderScope {
 public:
  // The busy state lasts for the loader's whole run, and the destructor clears it on every return.
  explicit TLoaderScope(TFormZORV& form) : form_(form) {
    form_.SetBusy(true);
    if (vcl::Application) vcl::Application->ProcessMessages();
  }
  ~TLoaderScope() { form_.SetBusy(false); }

 private:
  TFormZORV& form_;
};

// A name used as one folder name: no ".", "..", separators or control characters.
bool IsPathComponent(const AnsiString& name) {
  // "ENHU" passes, while "EN/HU", "..", "C:" and a name holding a tab are refused.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

}  // namespace

bool TFormZORV::Interpreter_PrgVersion(const vcl::TStrings& lines) {
  TFields f;
  bool found = false;
  // Other widths are skipped and the last two-field row wins. found is true for any two-field row,
  // even one whose version is no number and so sets ServerVersion 0.
  for (int i = 0; i < lines.Count(); ++i) {
    if (Row(lines, i, f).size() != 2) continue;
    // The version is a packed unsigned number; its top bit may be set.
    uint32_t version = 0;
    ServerVersion = ParseNumber(std::string_view(f[0]), version) ? version : 0;
    ServerUnixTime = WholeOrZero(f[1]);
    // Tick count taken together with the server's time, pairing the two readings.
    ServerClockTicks = static_cast<int>(GetTickCount());
    found = true;
  }
  return found;
}

// Writes the installer bytes from StepReply to path. The reply is freed on every path; success
// needs the open, the write and the close to succeed.
bool TFormZORV::Interpreter_PrgRead(const WideString& path) {
  auto freeReply = [this] {
    delete[] StepReply;
    StepReply = nullptr;
    StepReplyLength = 0;
  };
  WriteLog("Interpreter_PrgRead: IOTools->FOPEN(" + vcl::WideToAnsi(path) + ")");
  FILE* file = IOTools ? IOTools->OpenFile(path, "wb") : nullptr;
  if (file) {
    WriteLog("Interpreter_PrgRead: IOTools->WriteBlob()");
    const bool written = IOTools->WriteBlock(StepReply, static_cast<size_t>(StepReplyLength), file);
    const bool closed = IOTools->CloseFile(file) == 0;
    if (written && closed) {
      WriteLog("Interpreter_PrgRead: IOTools->FCLOSE()");
      freeReply();
      WriteLog("Interpreter_PrgRead: return true");
      return true;
    }
  }
  freeReply();
  WriteLog("Interpreter_PrgRead: return false");
  return false;
}

// Reads the user's trainings, fills the training list and takes one. Each row needs 16 fields,
// numbers where numbers are read, and a key that is one path component; any bad row clears the
// pages and fails the login. An empty reply, with no user matching, fails too.
bool TFormZORV::Interpreter_Login(const vcl::TStrings& lines) {
  auto clearPages = [] {
    if (Frame81) Frame81->ZORVComboBoxTRAINING->GetItems()->Clear();
    if (Frame82)
      for (vcl::TTntLabel* l : {Frame82->TntLabelSavedLevel, Frame82->TntLabelSavedBook, Frame82->TntLabelSavedSchool,
                                Frame82->TntLabelSavedCourse, Frame82->TntLabelSavedTeacher})
        l->SetCaption(WideString());
  };
  clearPages();
  if (lines.Count() == 0) return false;
  const AnsiString language = Translator ? Translator->GetLanguage() : Language;

  struct TTraining {
    TFields fields;
    int32_t userId = 0, userLangId = 0, fullRefresh = 0, level = 0, commType = 0, timeZoneId = 0;
    AnsiString key;
  };
  std::vector<TTraining> rows;
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    TTraining t;
    // Copied out, because Row reuses f.
    t.fields = Row(lines, i, f);
    const TFields& r = t.fields;
    const bool usable = r.size() == 16 && Whole(r[0], t.userId) && Whole(r[2], t.userLangId) &&
                        Whole(r[5], t.fullRefresh) && Whole(r[6], t.level) && Whole(r[11], t.commType) &&
                        Whole(r[12], t.timeZoneId);
    // The key is source plus target language, upper-cased: "en" and "hu" give "ENHU".
    if (usable) t.key = vcl::UpperCaseAscii(r[3]) + vcl::UpperCaseAscii(r[4]);
    // The training names a folder: it must be one path component.
    if (!usable || !IsPathComponent(t.key)) {
      clearPages();
      WriteLog("Interpreter_Login: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    rows.push_back(std::move(t));
  }

  // chosen is the first row whose key equals TrainingName; fallback is the last row whose source
  // language equals the interface language, or row 0. With rows ENHU and DEHU, interface "DE" and
  // an unknown TrainingName, fallback is 1, so DEHU is taken and stored as TrainingName.
  size_t chosen = rows.size(), fallback = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || vcl::UpperCaseAscii(rows[i].fields[3]) == language) fallback = i;
    if (Frame81) Frame81->ZORVComboBoxTRAINING->GetItems()->Add(vcl::AnsiToWide(rows[i].key));
    if (rows[i].key == TrainingName && chosen == rows.size()) chosen = i;
  }
  if (chosen == rows.size()) {
    chosen = fallback;
    TrainingName = rows[chosen].key;
  }

  const TTraining& t = rows[chosen];
  const TFields& r = t.fields;
  UserId = t.userId;
  UserFullName = Utf8(r[1]);
  UserLangId = t.userLangId;
  SourceLanguage = vcl::UpperCaseAscii(r[3]);
  TargetLanguage = vcl::UpperCaseAscii(r[4]);
  FullRefresh = t.fullRefresh;
  TrainingLevel = t.level;
  CommType = t.commType;
  TimeZoneId = t.timeZoneId;
  TimeZoneMySql = r[13];
  TimeZoneMs = r[14];
  TimeZoneDiffText = r[15];
  // The saved base data on the learning page; a level outside 0 to 5 leaves its caption empty, as
  // clearPages set it.
  if (Frame82) {
    if (TrainingLevel >= 0 && TrainingLevel <= 5)
      Frame82->TntLabelSavedLevel->SetCaption(TranslateKey("FRAME8#LEVEL" + vcl::IntToStr(TrainingLevel)));
    Frame82->TntLabelSavedBook->SetCaption(Utf8(r[7]));
    Frame82->TntLabelSavedSchool->SetCaption(Utf8(r[8]));
    Frame82->TntLabelSavedCourse->SetCaption(Utf8(r[9]));
    Frame82->TntLabelSavedTeacher->SetCaption(Utf8(r[10]));
  }
  if (Frame81) {
    // The zone difference text, a space and the system zone name, as caption and hint.
    const WideString zone = vcl::AnsiToWide(TimeZoneDiffText + " " + TimeZoneMs);
    Frame81->ZORVSimpleLabelTimeZone->SetCaption(zone);
    Frame81->ZORVSimpleLabelTimeZone->SetHint(zone);
  }
  // Only a learner looks for partners: a native speaker or teacher is found, he does not search.
  if (Frame31) {
    // CommType 0 enables the search tabs and pages; any other value disables them.
    const bool learner = CommType == 0;
    for (vcl::TControl* tab : {Frame31->TntLabelPageCtrl21, Frame31->TntLabelPageCtrl22, Frame31->TntLabelPageCtrl23})
      if (tab) tab->SetEnabled(learner);
    for (TPartnerSearchPage* page : Frame31->SearchPages)
      if (page) page->SetEnabled(learner);
  }
  return true;
}

namespace {

// The two service variables; true only when both came.
bool ReadServiceVariables(const vcl::TStrings& lines, int& refresh, int& refreshCount) {
  // Two-field lines are name and value: a name seen twice keeps its last value, a value that is no
  // number reads as 0, and other names are ignored.
  bool haveRefresh = false, haveCount = false;
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    if (Row(lines, i, f).size() != 2) continue;
    if (f[0] == "refresh") {
      refresh = WholeOrZero(f[1]);
      haveRefresh = true;
    } else if (f[0] == "refreshcount") {
      refreshCount = WholeOrZero(f[1]);
      haveCount = true;
    }
  }
  return haveRefresh && haveCount;
}

}  // namespace

// The readings before and after the load go to separate fields so that SyncResult can compare
// them.
bool TFormZORV::Interpreter_ServiceBefore(const vcl::TStrings& lines) {
  return ReadServiceVariables(lines, ServiceRefresh, ServiceRefreshCount);
}

bool TFormZORV::Interpreter_ServiceAfter(const vcl::TStrings& lines) {
  return ReadServiceVariables(lines, ServiceRefreshAfter, ServiceRefreshCountAfter);
}

bool TFormZORV::Interpreter_TimeZone(const vcl::TStrings& lines) {
  TFields f;
  bool found = false;
  // Rows whose single field is no date are skipped; the last good one sets TimeZoneDiff, the
  // absolute gap between the local clock and the zone's time in days, e.g. 0.5 for twelve hours.
  for (int i = 0; i < lines.Count(); ++i) {
    if (Row(lines, i, f).size() != 1) continue;
    TDateTime zoneNow = 0;
    try {
      TTools::ParseDateTime(f[0], zoneNow);
    } catch (const std::invalid_argument&) {
      continue;
    }
    TimeZoneDiff = std::abs(static_cast<double>(vcl::Now()) - static_cast<double>(zoneNow));
    found = true;
  }
  return found;
}

// Rows come ordered by word id, so a word is added when the id changes and its rows add
// translations: two rows of word 7, one per language, add word 7 once. The source-time columns may
// be empty and then read as 0.
bool TFormZORV::Interpreter_LoadDic(const vcl::TStrings& lines) {
  if (!DataTools) return false;
  TLoaderScope busy(*this);
  const AnsiString source = vcl::LowerCaseAscii(SourceLanguage), target = vcl::LowerCaseAscii(TargetLanguage);
  int64_t previousWordId = 0;
  TDic* word = nullptr;
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    int64_t wordId = 0, translationId = 0;
    int32_t wordOwner = 0, partOfSpeech = 0, wordModified = 0, owner = 0, modified = 0;
    bool wordDeleted = false, deleted = false;
    if (r.size() != 18 || !Id(r[0], wordId) || !Whole(r[1], wordOwner) || !Whole(r[3], partOfSpeech) ||
        !Flag(r[4], wordDeleted) || !Whole(r[5], wordModified) || !Id(r[7], translationId) ||
        !Whole(r[8], owner) || !Flag(r[15], deleted) || !Whole(r[16], modified)) {
      WriteLog("Interpreter_LoadDic: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    const int32_t wordSrcModified = WholeOrZero(r[6]), srcModified = WholeOrZero(r[17]);
    if (wordId != previousWordId) {
      DataTools->AddWord(wordOwner, r[2], wordId, partOfSpeech, wordDeleted, wordModified, wordSrcModified, word);
      previousWordId = wordId;
    }
    // Without a full refresh the store finds the word by its id.
    TDic* reference = FullRefresh ? word : nullptr;
    // A translation in the source language gives the source text; one in the target language gives
    // text and columns 11 to 14; a row in neither language only adds its word.
    const AnsiString lang = vcl::LowerCaseAscii(r[9]);
    if (lang == source)
      DataTools->AddSrcTranslation(reference, owner, wordId, translationId, Utf8(r[10]), deleted, modified,
                                   srcModified);
    if (lang == target)
      DataTools->SetDstTranslation(reference, owner, wordId, translationId, Utf8(r[10]), Utf8(r[11]), Utf8(r[12]),
                                   Utf8(r[13]), Utf8(r[14]), deleted, modified, srcModified);
  }
  return true;
}

// Each group goes to the store as its row comes; the first bad row stops the load, leaving the
// groups before it added.
bool TFormZORV::Interpreter_LoadGroup(const vcl::TStrings& lines) {
  if (!DataTools) return false;
  TLoaderScope busy(*this);
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    int64_t id = 0;
    int32_t owner = 0, modified = 0;
    bool deleted = false;
    if (r.size() != 5 || !Id(r[0], id) || !Whole(r[1], owner) || !Flag(r[3], deleted) || !Whole(r[4], modified)) {
      WriteLog("Interpreter_LoadGroup: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    DataTools->AddGroup(owner, Utf8(r[2]), id, deleted, modified);
  }
  return true;
}

// Links between groups and words, sorted once after the last row.
bool TFormZORV::Interpreter_LoadCon(const vcl::TStrings& lines) {
  if (!DataTools) return false;
  TLoaderScope busy(*this);
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    int64_t groupId = 0, wordId = 0;
    int32_t modified = 0;
    bool deleted = false;
    if (r.size() != 4 || !Id(r[0], groupId) || !Id(r[1], wordId) || !Flag(r[2], deleted) || !Whole(r[3], modified)) {
      WriteLog("Interpreter_LoadCon: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    DataTools->AddGroupLink(deleted, modified, groupId, wordId);
  }
  DataTools->SortGroupLinks();
  return true;
}

// All lessons are collected and handed to the store in one call; a bad row or a refused batch
// fails the step, and the chain then restores the backed-up lessons.
bool TFormZORV::Interpreter_LoadLesson(const vcl::TStrings& lines) {
  if (!LessonTools) return false;
  TLoaderScope busy(*this);
  // Kept by the store until their words come: each lesson file is then written once, with its
  // words, in the batch of the next step.
  std::vector<TLesson> batch;
  batch.reserve(static_cast<size_t>(lines.Count()));
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    TLesson l;
    if (r.size() != 11 || !Id(r[0], l.Id) || !Id(r[1], l.ParentId) || !Whole(r[2], l.SortNumber) ||
        !Whole(r[4], l.Sharing) || !Whole(r[6], l.Selected)) {
      WriteLog("Interpreter_LoadLesson: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    l.Name = Utf8(r[3]);
    l.Password = Utf8(r[5]);
    l.TrainingBook = Utf8(r[7]);
    l.TrainingSchool = Utf8(r[8]);
    l.TrainingCourse = Utf8(r[9]);
    l.TrainingTeacher = Utf8(r[10]);
    batch.push_back(std::move(l));
  }
  if (!LessonTools->StageLessons(batch)) {
    WriteLog("Interpreter_LoadLesson: the lessons were refused by the store");
    return false;
  }
  return true;
}

bool TFormZORV::Interpreter_LoadLessonSzo(const vcl::TStrings& lines) {
  if (!LessonTools) return false;
  TLoaderScope busy(*this);
  // The items of each lesson (the rows come ordered by lesson), written in one batch with the
  // lessons of the step before.
  std::vector<std::pair<int64_t, std::vector<int64_t>>> additions;
  int dropped = 0;
  TFields f;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    int64_t lessonId = 0, translationId = 0;
    if (r.size() != 2 || !Id(r[0], lessonId) || !Id(r[1], translationId)) {
      WriteLog("Interpreter_LoadLessonSzo: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    // Consecutive rows of one lesson form one entry: rows (3,10), (3,11), (5,12) give lesson 3
    // with 10 and 11, and lesson 5 with 12.
    if (additions.empty() || additions.back().first != lessonId) additions.emplace_back(lessonId, std::vector<int64_t>());
    std::vector<int64_t>& items = additions.back().second;
    // A lesson holds at most kMaxItems words; the rest are not collected.
    if (static_cast<int32_t>(items.size()) < TLessonTools::kMaxItems)
      items.push_back(translationId);
    else
      ++dropped;
  }
  if (dropped > 0) WriteLog("Interpreter_LoadLessonSzo: " + vcl::IntToStr(dropped) + " words beyond a lesson's room dropped");
  // A lesson that could not take its words fails the step: the chain restores the lessons.
  if (!LessonTools->AddItemsToLessons(additions)) {
    WriteLog("Interpreter_LoadLessonSzo: the words were refused by the store");
    return false;
  }
  return true;
}

// Fills the unread table from UnreadCount on; a row of the wrong width fails, while rows past
// kUnreadMessageLimit are counted and logged. A message id of 0 falls back to the id in the
// message's header, and the receive time is now minus the server age plus the header age: 3600 s
// and 0 give one hour ago, 3600/86400 ≈ 0.042 days.
bool TFormZORV::Interpreter_LoadChatMsg(const vcl::TStrings& lines) {
  TFields f;
  int dropped = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    if (r.size() != 6) {
      WriteLog("Interpreter_LoadChatMsg: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    if (UnreadCount >= kUnreadMessageLimit) {
      ++dropped;
      continue;
    }
    TUnreadMessage& m = UnreadMessages[static_cast<size_t>(UnreadCount)];
    m.SenderId = WholeOrZero(r[0]);
    m.MessageId = WholeOrZero(r[1]);
    m.SenderLogin = vcl::WideToAnsi(Utf8(r[4]));
    m.SenderName = Utf8(r[5]);
    int32_t headerId = 0, headerAge = 0;
    WideString text;
    if (ChatTools) ChatTools->ParseMessage(r[2], headerId, headerAge, text);
    m.Text = text;
    m.RawText = r[2];
    if (m.MessageId == 0) m.MessageId = headerId;
    m.Received = vcl::Now() - (static_cast<double>(WholeOrZero(r[3])) + headerAge) / 86400.0;
    ++UnreadCount;
  }
  if (dropped > 0) WriteLog("Interpreter_LoadChatMsg: " + vcl::IntToStr(dropped) + " messages beyond the table dropped");
  return true;
}

// Type 1 rows fill Partners and type 2 rows BlockedUsers, each up to kPartnerTableSize; other
// types are skipped. A partner is reachable only when call-enabled, ONLINE and seen under 140 s
// ago: 100 s qualifies, 140 does not. An empty ping age reads as 0 seconds.
bool TFormZORV::Interpreter_LoadPartner(const vcl::TStrings& lines) {
  TFields f;
  int dropped = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const TFields& r = Row(lines, i, f);
    if (r.size() != 9) {
      WriteLog("Interpreter_LoadPartner: row " + vcl::IntToStr(i + 1) + " is not usable");
      return false;
    }
    const int32_t type = WholeOrZero(r[0]);
    if (type != 1 && type != 2) continue;
    int& count = type == 1 ? PartnerCount : BlockedCount;
    if (count >= kPartnerTableSize) {
      ++dropped;
      continue;
    }
    TPartner& p = (type == 1 ? Partners : BlockedUsers)[static_cast<size_t>(count)];
    p.Id = WholeOrZero(r[1]);
    p.Comment = Utf8(r[2]);
    p.UserName = r[3];
    p.Name = Utf8(r[4]);
    p.CommType = WholeOrZero(r[5]);
    if (type == 1) {
      const int32_t seconds = WholeOrZero(r[8]);
      // "CALLENABLE" is the older spelling of "CALLENABLE_EVERYONE".
      const bool callable = r[6] == "CALLENABLE" || r[6] == "CALLENABLE_EVERYONE";
      p.Reachable = callable && r[7] == "ONLINE" && seconds < 140;
      p.LastSeen = vcl::Now() - seconds / 86400.0;
      p.PingAge = seconds;
    } else {
      // Blocked users get no presence: not reachable, no last-seen time, ping age -1.
      p.Reachable = false;
      p.LastSeen = 0;
      p.PingAge = -1;
    }
    p.Listed = true;
    // Without a full name the login name is shown.
    if (p.Name.empty()) p.Name = vcl::AnsiToWide(p.UserName);
    ++count;
  }
  if (dropped > 0) WriteLog("Interpreter_LoadPartner: " + vcl::IntToStr(dropped) + " rows beyond the tables dropped");
  return true;
}

// Stores the server's last update time in the training file as two integers, XORed with
// kRefreshMaskA and kRefreshMaskB. Any one-field row makes the step succeed, even when its value
// is null and nothing is written.
bool TFormZORV::Interpreter_Modified(const vcl::TStrings& lines) {
  TFields f;
  bool found = false;
  for (int i = 0; i < lines.Count(); ++i) {
    if (Row(lines, i, f).size() != 1) continue;
    found = true;
    // No update on record (a null maximum): nothing to remember.
    int32_t value = 0;
    if (!Whole(f[0], value)) continue;
    TIniFileZORV ini(TrainingIniFile);
    ini.WriteInteger("base", "update1", static_cast<int32_t>(static_cast<uint32_t>(value) ^ kRefreshMaskA));
    ini.WriteInteger("base", "update2", static_cast<int32_t>(static_cast<uint32_t>(value) ^ kRefreshMaskB));
  }
  return found;
}
