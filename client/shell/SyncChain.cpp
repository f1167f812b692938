// The login and synchronisation chain: one state a step, each step one statement through the
// gateway, its reply interpreted before the next step is posted. Between steps (and while a
// request or a retry wait is under way) the message loop runs, so the window stays responsive.
#include <openssl/evp.h>

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "client/controls/FrameProgress.h"
#include "client/conversation/VoiceComm.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SettingsPages.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Clock.h"
#include "platform/win/Shell.h"

namespace {

// The reply as lines, without their line breaks; empty lines carry no row. The lines are read in
// place in the reply, which the list owns: a line is copied only when an interpreter takes it, so
// a dictionary of 30 MB is not first copied into 200,000 strings.
class TReplyLines : public vcl::TStrings {
 public:
  // Splits the reply into views on it: "a\r\n\r\nb" gives two rows, "a" and "b", because a
  // trailing CR is cut before empty lines are skipped, so a line of only CR is dropped too. A null
  // reply or a length of zero or less gives no rows, but the pointer is still kept and freed by
  // the destructor.
  TReplyLines(char* reply, int length) : reply_(reply) {
    if (!reply || length <= 0) return;
    std::string_view rest(reply, static_cast<size_t>(length));
    // One slot more than the line breaks, for a last line without one; skipped empty lines only
    // leave slots unused.
    lines_.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1);
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) lines_.push_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // The list owns the reply, which must come from new[]; copying is deleted below so that one list
  // frees it once.
  ~TReplyLines() override { delete[] reply_; }
  TReplyLines(const TReplyLines&) = delete;
  TReplyLines& operator=(const TReplyLines&) = delete;

  int Count() const override { return static_cast<int>(lines_.size()); }
  // Copies one line out of the reply; at() throws std::out_of_range for an index outside the rows.
  AnsiString Get(int index) const override { return AnsiString(lines_.at(static_cast<size_t>(index))); }
  // An inserted line is stored in added_ and the row views it there; emplace_back on a deque
  // leaves earlier elements in place, so views of lines inserted before stay valid.
  void InsertObject(int index, const AnsiString& s, vcl::TObject*) override {
    added_.emplace_back(s);
    lines_.insert(lines_.begin() + index, added_.back());
  }
  // Delete and Clear drop only views: the reply and the inserted texts stay until the list is
  // destroyed.
  void Delete(int index) override { lines_.erase(lines_.begin() + index); }
  void Clear() override { lines_.clear(); }

 private:
  char* reply_;
  std::vector<std::string_view> lines_;
  std::deque<AnsiString> added_;  // lines inserted later; a deque keeps their places
};

// Lower-case hex SHA-256 of a file, read in 64 KiB blocks: the 32 digest bytes give 64 characters.
// A file that cannot be opened gives an empty string. The chain logs it for the downloaded
// installer.
AnsiString Sha256Hex(const WideString& path) {
  FILE* f = std::fopen(foundation::ToFsPath(path).c_str(), "rb");
  if (!f) return AnsiString();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) EVP_DigestUpdate(ctx, buffer, n);
  std::fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx, digest, &size);
  EVP_MD_CTX_free(ctx);
  return vcl::LowerCaseAscii(TTools::BytesToHex(digest, static_cast<int>(size)));
}

}  // namespace

// Names a state for the sync log and for the progress header's translation key,
// FRAMEPROGRESS#<name>; a state outside the list gives UNKNOWN.
const char* TFormZORV::SyncStateName(int state) {
  switch (state) {
    case kStatePrgVersion: return "PRGVERSION";
    case kStatePrgRead: return "PRGREAD";
    case kStateLogin: return "LOGIN";
    case kStateServiceBefore: return "SERVICEBEFORE";
    case kStateTimeZone: return "TESZTTIMEZONE";
    case kStateLoadDic: return "LOADDIC";
    case kStateLoadGroup: return "LOADGROUP";
    case kStateLoadCon: return "LOADCON";
    case kStateLoadLesson: return "LOADLESSON";
    case kStateLoadLessonSzo: return "LOADLESSONSZO";
    case kStateLoadChatMsg: return "LOADCHATMSG";
    case kStateLoadPartner: return "LOADPARTNER";
    case kStateServiceAfter: return "SERVICEAFTER";
    case kStateModified: return "MODIFIED";
    case kStateEndRefresh: return "ENDREFRESH";
    default: return "UNKNOWN";
  }
}

// The statement each state sends. r and w are the lower bounds for changed rows: with FullRefresh
// both are 0, so every row with a later time comes; otherwise r is the last refresh time and w the
// store's last word change, or 0 without DataTools. Text values pass through the text lambda,
// which escapes and quotes them.
AnsiString TFormZORV::SyncStatement(int state) {
  const AnsiString r = FullRefresh ? "0" : vcl::IntToStr(LastRefreshTime);
  const AnsiString w = FullRefresh || !DataTools ? "0" : vcl::IntToStr(DataTools->GetLastWordChange());
  const AnsiString userLang = vcl::IntToStr(UserLangId);
  auto text = [](const AnsiString& value) { return "'" + TTools::EscapeSQL(value) + "'"; };
  switch (state) {
    case kStatePrgVersion:
      return "SELECT max(version), unix_timestamp(UTC_TIMESTAMP()) FROM program";
    case kStatePrgRead:
      return "SELECT exefile FROM program WHERE version=" + vcl::IntToStr(ServerVersion);
    // The MD5 hex of the lower-cased user name is matched against md5(lower(username)) on the
    // server, and the stored password hash is compared as it is; each matching users_lang row of
    // the user gives one row.
    case kStateLogin:
      return "SELECT u.id, u.nev, ul.id, ul.lngsrc, ul.lngdst, ul.fullrefresh, ul.training_level, ul.training_book, "
             "ul.training_school, ul.training_course, ul.training_teacher, u.commtype, u.timezone, "
             "tzt.mysql_timezone, tzt.ms_timezone, tzt.timezone_diff FROM users u, users_lang ul, "
             "timezone_translate tzt WHERE u.id=ul.id_user and u.timezone=tzt.id and u.deleted=0 and "
             "ul.deleted=0 and md5(lower(u.username))=" +
             text(TTools::MD5Hex(vcl::AnsiLowerCase(UserName))) + " and u.password=" + text(PasswordHash);
    case kStateServiceBefore:
    case kStateServiceAfter:
      return "SELECT variable, value FROM service";
    // The server's current time in the user's zone; the interpreter compares it with the local
    // clock.
    case kStateTimeZone:
      return "SELECT CONVERT_TZ(UTC_TIMESTAMP(), 'UTC', " + text(TimeZoneMySql) + ")";
    // Words and translations changed after r by their source time, or after w by their own time
    // where no source time is set, in the training's two languages only; ordered by word id so the
    // interpreter adds each word once before its translations.
    case kStateLoadDic:
      return "SELECT s.id, s.id_users_lang, s.szint, s.szofaj, s.deleted, unix_timestamp(s.modified), "
             "unix_timestamp(s.srcmodified), f.id, f.id_users_lang, f.lang, f.szo, f.kiejtes, f.magyarazat, "
             "f.pelda, f.nyelvtan, f.deleted, unix_timestamp(f.modified), unix_timestamp(f.srcmodified) "
             "FROM szo s, forditas f WHERE s.id=f.id_szo and (unix_timestamp(s.srcmodified)>" + r +
             " or unix_timestamp(f.srcmodified)>" + r + " or (s.srcmodified is null and unix_timestamp(s.modified)>" +
             w + ") or (f.srcmodified is null and unix_timestamp(f.modified)>" + w + ")) and (lower(f.lang)=" +
             text(vcl::LowerCaseAscii(SourceLanguage)) + " or lower(f.lang)=" +
             text(vcl::LowerCaseAscii(TargetLanguage)) + ") ORDER BY s.id";
    case kStateLoadGroup:
      return "SELECT id, id_users_lang, name, deleted, unix_timestamp(modified) FROM csoport WHERE "
             "unix_timestamp(srcmodified)>" + r + " ";
    case kStateLoadCon:
      return "SELECT id_csoport, id_szo, deleted, unix_timestamp(modified) FROM szo_csoport WHERE "
             "unix_timestamp(srcmodified)>" + r + " ";
    case kStateLoadLesson:
      return "SELECT id, id_parent, sortnumber, name, sharing, password, selected, training_book, training_school, "
             "training_course, training_teacher FROM lecke WHERE id_users_lang=" + userLang;
    case kStateLoadLessonSzo:
      return "SELECT id_lecke, id_forditas FROM lecke_forditas, lecke WHERE lecke.id=lecke_forditas.id_lecke AND "
             "lecke.id_users_lang=" + userLang + " ORDER BY id_lecke";
    // At most 100 unread messages to the user, newest first, leaving out senders the user holds as
    // connection type 2 (the blocked users); column 4 is the message's age in seconds.
    case kStateLoadChatMsg:
      return "SELECT m.`from`, m.message_id, m.message, unix_timestamp(now())-unix_timestamp(m.message_time), "
             "(SELECT username FROM users WHERE id=m.`from`), (SELECT nev FROM users WHERE id=m.`from`) FROM "
             "messages m WHERE m.`to`=" + vcl::IntToStr(UserId) +
             " and m.`from` not in (select id_user_conn from users_conn where id_user=m.`to` and type_conn=2) and "
             "read_time is null order by 4 desc limit 100";
    case kStateLoadPartner:
      return "SELECT uc.type_conn, uc.id_user_conn, uc.comment, u.username, u.nev, u.commtype, u.status, "
             "u.tm_user_status, (SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang WHERE "
             "id_user=u.id) FROM users_conn uc, users u WHERE uc.id_user=" + vcl::IntToStr(UserId) +
             " and uc.id_user_conn=u.id";
    case kStateModified:
      return "SELECT max(unix_timestamp(timeupdate)) AS timeupdate FROM service_updates WHERE flgupdate=1";
    // With the refresh skipped the row is rewritten with its own values, so the server's
    // full-refresh flag and refresh time stay as they were.
    case kStateEndRefresh:
      return FlgSkipRefresh
                 ? "UPDATE users_lang SET fullrefresh=fullrefresh, timerefresh=timerefresh WHERE id=" + userLang
                 : "UPDATE users_lang SET fullrefresh=0, timerefresh=now() WHERE id=" + userLang;
    default:
      return AnsiString();
  }
}

// Nothing runs unless RunChainAtStartUp is set; a minimised start goes to the tray before the
// first version check.
void TFormZORV::StartUp(TMessage&) {
  if (!RunChainAtStartUp) return;
  if (FlgMinimize) HideToTray();
  GoTo(kStatePrgVersion);
}

// Steps are posted, not called, so the current handler returns and the message loop runs before
// the next step; SyncState is set first because SyncStep reads it when the message arrives.
void TFormZORV::GoTo(int state) {
  SyncState = state;
  PostMessage(Handle(), zorvmsg::SyncStep, 0, 0);
}

// Logs the step with its reply size and the time since SyncStep started it, e.g. "Sync LOADDIC:
// reply, 512 bytes, 10 rows, 35 ms".
void TFormZORV::LogStep(const AnsiString& outcome, int rows) {
  const uint64_t ms = vcl::GetClock().TickMs() - stepStartedMs_;
  WriteLog(AnsiString("Sync ") + SyncStateName(SyncState) + ": " + outcome + ", " + vcl::IntToStr(stepReplyBytes_) +
           " bytes, " + vcl::IntToStr(rows) + " rows, " + vcl::IntToStr(static_cast<long long>(ms)) + " ms");
}

// Sends the current state's statement and decides what follows. A reply, or a failure with its own
// handling in SyncResult, is posted on with wParam 1 or 0; other failures are dealt with here. The
// installer is read as a blob, the closing update is executed, and every other state runs a query.
void TFormZORV::SyncStep(TMessage&) {
  const int state = SyncState;
  const WideString header = TranslateKey(AnsiString("FRAMEPROGRESS#") + SyncStateName(state));
  const AnsiString statement = SyncStatement(state);
  const AnsiString command = state == kStatePrgRead ? "OpenBLOB" : state == kStateEndRefresh ? "ExecSQL" : "OpenSQL";
  if (FrameProgress) {
    FrameProgress->SetProgress(header, TranslateKey("FRAMEPROGRESS#INITINDY"), 0);
    FrameProgress->SetVisible(true);
    FrameProgress->Repaint();
  }
  // The previous step's reply, if SyncResult left one, is freed before a new one is taken.
  delete[] StepReply;
  StepReply = nullptr;
  StepReplyLength = 0;
  stepStartedMs_ = vcl::GetClock().TickMs();

  int length = 0;
  char* reply = nullptr;
  bool ok;
  if (state == kStatePrgRead) {
    // The installer is a program the learner will start: it comes only over HTTPS, with the
    // certificate checked, whatever protocol the BIN hosts are set to.
    ok = IndyTools.GetSQL(BinHost1, "https", "maribunda_bin", true, length, reply, statement, command, "https",
                          BinHost2);
  } else if (state == kStatePrgVersion) {
    // The version check goes to the BIN hosts, not through the gateway.
    ok = SendBinRequest(command, statement, true, length, reply);
  } else {
    ok = SendGatewayRequest(command, statement, true, length, reply);
  }
  StepReply = reply;
  StepReplyLength = length;
  stepReplyBytes_ = length;

  int outcome = ok ? 1 : 0;
  bool hasResult = ok;
  // Failures passed on to SyncResult: a failed version check once VersionFailures has reached 12
  // and the window is not minimised (the login page then opens), a failed installer read (an
  // error, then the login page), and a failed closing update, which counts as done so the chain
  // still completes.
  if (!ok) {
    if (state == kStatePrgVersion && VersionFailures >= 12 && !FlgMinimize) hasResult = true;
    if (state == kStatePrgRead) hasResult = true;
    if (state == kStateEndRefresh) {
      hasResult = true;
      outcome = 1;
    }
  }
  if (hasResult) {
    if (FrameProgress) FrameProgress->SetProgress(header, TranslateKey("FRAMEPROGRESS#INTERPRETER"), 0);
    PostMessage(Handle(), zorvmsg::SyncResult, static_cast<WPARAM>(outcome), 0);
    return;
  }

  LogStep("send failed", 0);
  if (FrameProgress) FrameProgress->SetVisible(false);
  // After login a failed step ends the chain: the menu comes back, the dictionary is read again
  // from the store, and the lessons are restored if this run emptied them.
  if (FlgLoggedIn) {
    if (!FlgMinimize) {
      ShowError("ERR#SYNC_ONLYLOGIN");
      // The program log goes to the service, so the failure can be looked into there.
      if (Frame81) Frame81->ZORVColorButtonSendLogClick(nullptr);
    }
    EnableMenu(true);
    ReloadDictionary();
    if (LessonTools && lessonBackupMade_) LessonTools->Restore();
    lessonBackupMade_ = false;
    WriteLog("Sync: the chain ends after a failed step");
  } else if (state == kStatePrgVersion) {
    VersionRetry();
  } else if (state == kStateLogin) {
    SendMessage(Handle(), zorvmsg::RestoreWindow, 0, 0);
    if (MsgTools && MsgTools->Question("QST#SYNC_NOLOGIN", 1) == 1) {
      if (!FlgQuit) GoTo(kStateLogin);
    } else {
      EndProgram();
    }
  }
}

// Minimised, or with fewer than 10 failures, it sleeps in 100 ms ticks while letting messages run,
// so a quit is noticed within a tick; the wait then doubles up to 300 ticks: 40 ticks sleep 4 s
// and become 80, and 160 becomes 300, not 320. Otherwise the window is restored and a timed
// question asked: answer 2 ends the program, while any other answer, or no MsgTools, repeats the
// check.
void TFormZORV::VersionRetry() {
  if (FlgQuit) return;
  if (FlgMinimize || VersionFailures < 10) {
    WriteLog("Sync: next version check in " + vcl::IntToStr(VersionRetryWait * 100) + " ms");
    for (int tick = 0; tick < VersionRetryWait && !FlgQuit; ++tick) {
      Sleep(100);
      vcl::Application->ProcessMessages();
    }
    if (FlgQuit) WriteLog("Sync: the program stops; no further version check");
    VersionRetryWait = std::min(VersionRetryWait * 2, 300);
    if (!FlgQuit) {
      ++VersionFailures;
      GoTo(kStatePrgVersion);
    }
    return;
  }
  SendMessage(Handle(), zorvmsg::RestoreWindow, 0, 0);
  if (!MsgTools || MsgTools->TimedQuestion("QST#SYNC_NOVER", 1, 10000) != 2) {
    if (!FlgQuit) {
      ++VersionFailures;
      GoTo(kStatePrgVersion);
    }
  } else {
    EndProgram();
  }
}

// Reads the dictionary back from the store, replacing what a broken chain left in memory; a failed
// read shows its own error.
void TFormZORV::ReloadDictionary() {
  if (DataTools && !DataTools->LoadAll()) ShowError("ERR#SYNC_READ");
}

// Common end of a step whose reply or store write failed: hides the progress, shows key, gives the
// menu back, and on request reloads the dictionary and restores the lessons. The backup flag is
// cleared either way, so a later failure cannot restore an old backup.
void TFormZORV::EndChainAfterFailure(const AnsiString& key, bool reloadDictionary, bool restoreLessons) {
  if (FrameProgress) FrameProgress->SetVisible(false);
  ShowError(key);
  EnableMenu(true);
  if (reloadDictionary) ReloadDictionary();
  if (restoreLessons && LessonTools && lessonBackupMade_) LessonTools->Restore();
  lessonBackupMade_ = false;
  WriteLog("Sync: the chain ends with " + key);
}

// Interprets the reply of the state SyncStep sent and moves to the next state or ends the chain.
// Failures in the dictionary steps reload the dictionary; failures after the lessons were emptied
// restore them.
void TFormZORV::SyncResult(TMessage& message) {
  const int outcome = static_cast<int>(message.WParam);
  const int state = SyncState;
  // The reply goes to the lines, which free it at the end of the step.
  const bool text = state != kStatePrgRead;
  TReplyLines lines(text ? StepReply : nullptr, text ? StepReplyLength : 0);
  if (text) {
    // Cleared so that SyncStep's delete[] does not free what the lines now own.
    StepReply = nullptr;
    StepReplyLength = 0;
  }
  LogStep(outcome ? "reply" : "failed", lines.Count());
  // One log line per interpreter: its name and whether the reply was usable.
  auto interpreted = [this](const char* name, bool ok) {
    WriteLog(AnsiString("Interpreter_") + name + ": " + (ok ? "true" : "false"));
    return ok;
  };
  auto badData = [this](bool reloadDictionary, bool restoreLessons) {
    EndChainAfterFailure("ERR#SYNC_BADDATAFORMAT", reloadDictionary, restoreLessons);
  };

  switch (state) {
    case kStatePrgVersion: {
      // Outcome 0 here means the version check gave up: the login page opens without an update.
      if (outcome == 0) {
        if (FrameProgress) FrameProgress->SetVisible(false);
        ShowFrameLogin();
      } else if (!interpreted("PrgVersion", Interpreter_PrgVersion(lines))) {
        if (FrameProgress) FrameProgress->SetVisible(false);
        VersionRetry();
      } else if (ServerVersion > ProgramVersion) {
        // A program the learner did not ask for is never fetched: a minimised start asks too.
        WriteLog("Sync: the server has version " + PackedVersionText(ServerVersion));
        SendMessage(Handle(), zorvmsg::RestoreWindow, 0, 0);
        if (MsgTools && MsgTools->Question("QST#SYNC_LOADINSTALLER", 1) == 1) {
          GoTo(kStatePrgRead);
        } else {
          if (FrameProgress) FrameProgress->SetVisible(false);
          ShowFrameLogin();
        }
      } else {
        if (FrameProgress) FrameProgress->SetVisible(false);
        ShowFrameLogin();
      }
      break;
    }
    case kStatePrgRead: {
      if (FrameProgress) FrameProgress->SetVisible(false);
      // A failed download frees whatever reply there is; the error shows only when the window is
      // not minimised.
      if (outcome == 0) {
        delete[] StepReply;
        StepReply = nullptr;
        StepReplyLength = 0;
        if (!FlgMinimize) ShowError("ERR#SYNC_PRG");
        ShowFrameLogin();
      } else if (interpreted("PrgRead", Interpreter_PrgRead(InstallerPath))) {
        WriteLog("Installer SHA-256: " + Sha256Hex(InstallerPath));
        LaunchInstaller(InstallerPath);
        EndProgram();
      } else {
        if (!FlgMinimize) ShowError("ERR#SYNC_PRGREAD");
        ShowFrameLogin();
      }
      break;
    }
    case kStateLogin:
      // CompleteLogin handles the login's reply.
      CompleteLogin(lines);
      break;
    case kStateServiceBefore:
      if (!interpreted("ServiceBefore", Interpreter_ServiceBefore(lines))) {
        badData(true, false);
      } else {
        // The server is refreshing its data: the chain goes on but skips the dictionary and lesson
        // loads, and the closing update then keeps the server's refresh state.
        if (ServiceRefresh != 0) {
          if (FrameProgress) FrameProgress->SetVisible(false);
          ShowError("ERR#SYNC_SERVERREFRESH");
          FlgSkipRefresh = true;
        }
        GoTo(kStateTimeZone);
      }
      break;
    // With the refresh skipped the chain jumps from here straight to the unread messages, past
    // dictionary, groups and lessons.
    case kStateTimeZone:
      if (!interpreted("TimeZone", Interpreter_TimeZone(lines)))
        badData(true, false);
      else
        GoTo(FlgSkipRefresh ? kStateLoadChatMsg : kStateLoadDic);
      break;
    case kStateLoadDic:
      if (!interpreted("LoadDic", Interpreter_LoadDic(lines)))
        badData(true, false);
      else
        GoTo(kStateLoadGroup);
      break;
    case kStateLoadGroup:
      if (!interpreted("LoadGroup", Interpreter_LoadGroup(lines)))
        badData(true, false);
      else
        GoTo(kStateLoadCon);
      break;
    case kStateLoadCon:
      // The lessons are backed up before being emptied for the reload; lessonBackupMade_ records
      // this so that the failure paths of the next two steps restore them.
      if (!interpreted("LoadCon", Interpreter_LoadCon(lines))) {
        badData(true, false);
      } else if (!(lessonBackupMade_ = LessonTools->Backup())) {
        // Without a backup the lessons are not emptied: a failure later could not bring them back.
        EndChainAfterFailure("ERR#SYNC_WRITE", true, false);
      } else {
        LessonTools->DeleteAll();
        GoTo(kStateLoadLesson);
      }
      break;
    // From here to the lesson items a failure restores the backed-up lessons but does not reload
    // the dictionary.
    case kStateLoadLesson:
      if (!interpreted("LoadLesson", Interpreter_LoadLesson(lines)))
        badData(false, true);
      else
        GoTo(kStateLoadLessonSzo);
      break;
    case kStateLoadLessonSzo:
      if (!interpreted("LoadLessonSzo", Interpreter_LoadLessonSzo(lines))) {
        badData(false, true);
      } else {
        // Lessons and their items are in: the backup is dropped and the flag cleared so that no
        // later failure restores it.
        LessonTools->DropBackup();
        lessonBackupMade_ = false;
        GoTo(kStateLoadChatMsg);
      }
      break;
    // Chat and partner failures touch neither store, so nothing is reloaded or restored.
    case kStateLoadChatMsg:
      if (!interpreted("LoadChatMsg", Interpreter_LoadChatMsg(lines)))
        badData(false, false);
      else
        GoTo(kStateLoadPartner);
      break;
    case kStateLoadPartner:
      if (!interpreted("LoadPartner", Interpreter_LoadPartner(lines)))
        badData(false, false);
      else
        GoTo(FlgSkipRefresh ? kStateEndRefresh : kStateServiceAfter);
      break;
    case kStateServiceAfter: {
      // The service variables are compared with those read before the load.
      if (!interpreted("ServiceAfter", Interpreter_ServiceAfter(lines))) {
        badData(true, false);
      } else if (ServiceRefreshAfter != 0 || ServiceRefreshCount != ServiceRefreshCountAfter) {
        // The server refreshed its data meanwhile: what came may be a mixture, and is dropped.
        if (FrameProgress) FrameProgress->SetVisible(false);
        ShowError("ERR#SYNC_SERVERREFRESH");
        // The loaded data is replaced by reading the store back, and the closing update then runs
        // with the refresh skipped; if the store cannot be read, the chain stops here with the
        // menu enabled.
        if (DataTools->LoadAll()) {
          FlgSkipRefresh = true;
          GoTo(kStateEndRefresh);
        } else {
          EnableMenu(true);
          ShowError("ERR#SYNC_READ");
        }
      } else if (!DataTools->SaveAll()) {
        EndChainAfterFailure("ERR#SYNC_WRITE", true, false);
      } else if (!DataTools->LoadAll()) {
        EndChainAfterFailure("ERR#SYNC_VERIFY", true, false);
      } else {
        // Reached only after the save and its read-back both succeeded.
        GoTo(kStateModified);
      }
      break;
    }
    case kStateModified:
      if (!interpreted("Modified", Interpreter_Modified(lines)))
        badData(true, false);
      else
        GoTo(kStateEndRefresh);
      break;
    // The closing update's reply and its failure both complete the chain.
    case kStateEndRefresh:
      EndOfChain();
      break;
    default:
      break;
  }
  // Hidden after every result; a posted next step shows it again when SyncStep runs.
  if (FrameProgress) FrameProgress->SetVisible(false);
}

// Each checked availability radio passes its value to the voice layer (enabled 1, partner 2,
// disabled 0), then lesson editing and the menu are set and AfterLogin is posted.
void TFormZORV::EndOfChain() {
  if (VoiceComm) {
    if (IncomingCallEnabled->Checked()) VoiceComm->SetCallEnable(1);
    if (IncomingCallEnabledPartner->Checked()) VoiceComm->SetCallEnable(2);
    if (IncomingCallDisabled->Checked()) VoiceComm->SetCallEnable(0);
  }
  // After a skipped refresh lesson editing is off; button 3, where ButtonEnabled[3] allows it,
  // stays enabled only if it already was and editing is on.
  FlgLessonsEditable = !FlgSkipRefresh;
  if (ButtonEnabled[3]) ZORVButtons[3]->SetEnabled(ZORVButtons[3]->Enabled() && FlgLessonsEditable);
  EnableMenu(true);
  WriteLog("Sync: the chain is complete");
  PostMessage(Handle(), zorvmsg::AfterLogin, 0, 0);
}

// Starts the installer with the shell's open verb, the path in quotes so spaces survive; a
// minimised start passes /VERYSILENT, otherwise /SILENT. ShellExecuteW reports success with a
// value above 32.
bool TFormZORV::LaunchInstaller(const WideString& path) {
  WriteLog("Launch: " + vcl::WideToAnsi(path));
  const WideString quoted = u"\"" + path + u"\"";
  const WideString parameters = FlgMinimize ? u"/VERYSILENT" : u"/SILENT";
  return ShellExecuteW(Handle(), u"open", quoted.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL) > 32;
}

// With enable set and no level yet (TrainingLevel -1), the base-data page opens instead and the
// menu is left as it was; disabling always applies.
void TFormZORV::EnableMenu(bool enable) {
  if (enable && TrainingLevel == -1) {
    // The learner's level is not set yet: the base-data page comes first, the menu stays off.
    ShowMsg("MSG#SETBASE");
    ShowFrameBase(true);
    return;
  }
  PanelButtonPlace->SetEnabled(enable);
  ImageMenuZORV->SetEnabled(enable);
}

// Auto-login fills in the stored user name and password hash, hides the page and sends the login
// at once. Otherwise the user name shows only when it is saved and the password is blank; the
// focus goes to the password when a saved name is there, else to the user name, so a saved but
// empty name focuses the user name.
void TFormZORV::ShowFrameLogin() {
  if (!FrameLogin) return;
  const bool saveUserName = Frame81 && Frame81->CheckBoxSaveUserName->Checked();
  if (Frame81 && Frame81->CheckBoxAutoLogin->Checked()) {
    FrameLogin->TNTEditUsername->SetText(vcl::AnsiToWide(UserName));
    FrameLogin->TNTEditPassword->SetText(vcl::AnsiToWide(PasswordHash));
    FrameLogin->CheckBoxAutoLogin->SetChecked(true);
    FrameLogin->SetVisible(false);
    GoTo(kStateLogin);
    return;
  }
  FrameLogin->TNTEditUsername->SetText(saveUserName ? vcl::AnsiToWide(UserName) : WideString());
  FrameLogin->TNTEditPassword->SetText(WideString());
  FrameLogin->CheckBoxAutoLogin->SetChecked(false);
  if (FlgMinimize) Show();
  FrameLogin->SetVisible(true);
  FrameLogin->BringToFront();
  if (saveUserName) FrameLogin->TNTEditPassword->SetFocus();
  if (FrameLogin->TNTEditUsername->Text().empty() || !saveUserName) FrameLogin->TNTEditUsername->SetFocus();
}

