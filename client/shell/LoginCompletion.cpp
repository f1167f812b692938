// The login completion: whether the learner is in, and if so the learner's folders (taking over
// the older layout beside the program), the chosen training's settings, the presence ping and the
// local stores; then the next state of the chain.
#include <filesystem>

#include "client/controls/FrameProgress.h"
#include "client/conversation/ChatTools.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/history/HistoryTools.h"
#include "client/drills/pages/Frame1.h"
#include "client/foundation/BinaryTools.h"
#include "client/foundation/FileSystem.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameLogin.h"
#include "client/shell/SettingsPages.h"
#include "client/shell/WindowSink.h"

namespace {

namespace fs = std::filesystem;

bool IsFolderName(const AnsiString& name) {
  // The name becomes one component of the user folder path. Example: "anna" passes, while "a/b",
  // "..", an empty name or one containing a control character is refused.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// True when a file (of any kind but a folder) lies anywhere below the folder.
bool HoldsFiles(const WideString& folder) {
  std::error_code ec;
  // Every iteration step reports through ec, so a failure stops the loop instead of throwing.
  for (fs::recursive_directory_iterator it(foundation::ToFsPath(folder), ec), end; !ec && it != end;
       it.increment(ec))
    if (!it->is_directory(ec)) return true;
  // Any error, including a folder that cannot be opened, counts as holding files. In doubt, the
  // caller keeps the folder rather than deleting it.
  return static_cast<bool>(ec);
}

void Select(TZORVComboBox* combo, const WideString& text, size_t prefix) {
  vcl::TWideStrings* items = combo->GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    // Only the first prefix characters are compared. npos compares whole strings, while 3 matches,
    // for example, "ENG" against any item beginning with "ENG". The first match wins; with no
    // match the selection is left unchanged.
    if (items->Strings(i).substr(0, prefix) == text.substr(0, prefix)) {
      // An item that is already selected is not set again.
      if (combo->GetItemIndex() != i) combo->SetItemIndex(i);
      return;
    }
  }
}

// The login page itself, with the password emptied: never the remembered login again, which
// would post the same LOGIN for ever. A minimised start hid the window when the login began: it
// comes up again, from the tray or the task bar, so that the page can be seen.
void ShowLoginPageForNewTry(TFormZORV& form) {
  if (!FrameLogin) return;
  if (form.FlgMinimize) SendMessage(form.Handle(), zorvmsg::RestoreWindow, 0, 0);
  FrameLogin->TNTEditPassword->SetText(WideString());
  FrameLogin->SetVisible(true);
  FrameLogin->BringToFront();
  // Focus comes last, because a hidden control cannot take the focus in the framework.
  FrameLogin->TNTEditPassword->SetFocus();
}

}  // namespace

void TFormZORV::CompleteLogin(const vcl::TStrings& lines) {
  // Cleared first, so that every early return below leaves the learner logged out.
  FlgLoggedIn = false;
  // A name that is no single folder name cannot be the learner's folder: it is refused like a
  // wrong name.
  if (lines.Count() == 0 || !IsFolderName(UserName)) {
    WriteLog("Login refused");
    if (FrameProgress) FrameProgress->SetVisible(false);
    ShowError("ERR#LOGIN_BADPARAMS");
    ShowLoginPageForNewTry(*this);
    return;
  }

  // The current layout keeps learners under UserDataFolder. The older one kept them beside the
  // program, at ExeFolder/<name>/.
  UserFolder = UserDataFolder + vcl::AnsiToWide(UserName) + u"/";
  LegacyUserFolder = ExeFolder + vcl::AnsiToWide(UserName) + u"/";
  if (!TTools::DirectoryExists(UserFolder)) TTools::ForceDirectories(UserFolder);
  // user.ini is moved only when it is not already at the new place, so a newer copy is never
  // overwritten.
  TTools::MoveFileIfMissing(LegacyUserFolder, UserFolder, "user.ini");
  UserIniFile = UserFolder + u"user.ini";
  {
    TIniFileZORV ini(UserIniFile);
    // The training's name from the user settings, empty by default. Its ini is closed again at the
    // end of this block.
    TrainingName = ini.ReadString("login", "training", "");
  }
  FlgUserIniReady = true;
  FullRefresh = 0;
  FlgDataCorrupt = false;

  // The answer lines are interpreted only after the user settings are ready.
  FlgLoggedIn = Interpreter_Login(lines);
  WriteLog(AnsiString("Interpreter_Login: ") + (FlgLoggedIn ? "true" : "false"));
  if (!FlgLoggedIn) {
    // An unreadable answer is a failed step: asked again, else back to the login page.
    if (FrameProgress) FrameProgress->SetVisible(false);
    ShowError("ERR#LOGIN_BADDATAFORMAT");
    SendMessage(Handle(), zorvmsg::RestoreWindow, 0, 0);
    // Answer 1 posts the LOGIN state again, unless the program is quitting. Any other answer
    // returns to the login page.
    if (MsgTools && MsgTools->Question("QST#SYNC_NOLOGIN", 1) == 1) {
      if (!FlgQuit) GoTo(kStateLogin);
    } else {
      ShowLoginPageForNewTry(*this);
    }
    return;
  }

  if (CommType == 0) {
    // With /Test only tests and settings stay; with /Dictionary only the dictionary and settings.
    static constexpr int kTestOff[] = {4, 1, 5, 6, 3, 7}, kDictionaryOff[] = {4, 1, 2, 6, 3, 7};
    if (FlgTest)
      for (int b : kTestOff) ZORVButtons[static_cast<size_t>(b - 1)]->SetEnabled(false);
    if (FlgDictionary)
      for (int b : kDictionaryOff) ZORVButtons[static_cast<size_t>(b - 1)]->SetEnabled(false);
  }

  // The order matters: the folders need TrainingName, and ApplyTrainingSettings needs
  // TrainingFolder. ApplyTrainingSettings in turn sets LastRefreshTime, which the refresh decision
  // below reads.
  MakeLearnerFolders();
  if (Frame81) Select(Frame81->ZORVComboBoxTRAINING, vcl::AnsiToWide(TrainingName), WideString::npos);
  ApplyTrainingSettings();
  LabelUserName->SetCaption(vcl::AnsiToWide(UserName + " [" + CcdText + "]"));

  StartThreadPing();
  TimerLiveTM.SetEnabled(true);
  // The timer is enabled and also run once straight away, so its first tick does not wait a whole
  // interval.
  TimerLiveTMTimer(nullptr);

  // The stores must exist before DataTools and LessonTools are used below.
  CreateStores();

  if (FullRefresh == 0) {
    // A store that cannot be loaded asks for a full refresh. The error is shown, but the store is
    // not cleared here.
    if (!DataTools->LoadAll()) {
      FullRefresh = 1;
      if (FrameProgress) FrameProgress->SetVisible(false);
      ShowError("ERR#DATA_CORRUPTFILE");
    } else {
      // An empty store, or one that never finished a refresh, is loaded whole. (A store of server
      // words alone has no own change time, yet it is synchronised: the changes suffice.)
      if (DataTools->GetWordList().empty() || LastRefreshTime == 0) FullRefresh = 1;
      // A full refresh starts from an empty store.
      if (FullRefresh == 1) DataTools->ClearAll();
    }
  }
  // Lessons are checked in every case. A failure only marks the data as corrupt and does not stop
  // the login.
  if (!LessonTools->VerifyAll()) {
    FlgDataCorrupt = true;
    if (FrameProgress) FrameProgress->SetVisible(false);
    ShowError("ERR#DATA_CORRUPTFILE");
  }
  if (FlgTest || FlgDictionary) FlgSkipRefresh = true;
  WriteLog("Login: " + TrainingName + (FullRefresh ? ", full refresh" : ", changes since the last refresh"));
  // A skipped refresh goes straight to the time-zone state; otherwise the chain continues with the
  // service step.
  GoTo(FlgSkipRefresh ? kStateTimeZone : kStateServiceBefore);
}

void TFormZORV::MakeLearnerFolders() {
  const WideString training = vcl::AnsiToWide(TrainingName);
  // Example: for learner "anna" and training "X", the training folder is UserFolder/X/ and its
  // data goes in UserFolder/X/DATA/. Media goes in AllUsersFolder/X/, which is shared by every
  // learner of that training.
  TrainingFolder = UserFolder + training + u"/";
  LegacyTrainingFolder = LegacyUserFolder + training + u"/";
  if (!TTools::DirectoryExists(TrainingFolder)) TTools::ForceDirectories(TrainingFolder);
  TTools::MoveFileIfMissing(LegacyTrainingFolder, TrainingFolder, TrainingName + ".ini");
  DataFolder = TrainingFolder + u"DATA/";
  MediaFolder = AllUsersFolder + training + u"/";
  LegacyDataFolder = ExeFolder + vcl::AnsiToWide(UserName) + u"/" + training + u"/DATA/";
  for (const WideString& f : {DataFolder, MediaFolder})
    if (!TTools::DirectoryExists(f)) TTools::ForceDirectories(f);
  // Word and group files go to the learner's data folder, while picture and voice files go to the
  // shared media folder. Each file moves only if it is missing at its target.
  for (const char* name : {"data.ini", "dic.dat", "group.dat", "group.con"})
    TTools::MoveFileIfMissing(LegacyDataFolder, DataFolder, name);
  for (const char* name : {"binary.ini", "picture.dat", "picture.ptr", "voice.dat", "voice.ptr"})
    TTools::MoveFileIfMissing(LegacyDataFolder, MediaFolder, name);
  LessonFolder = TrainingFolder + u"LESSON/";
  // The archive belongs to the learner, not to the training, so chat and voice archives are shared
  // across the learner's trainings.
  ArchiveFolder = UserFolder + u"ARCHIVE/";
  ChatFolder = ArchiveFolder + u"CHAT/";
  VoiceArchiveFolder = ArchiveFolder + u"VOICE/";
  for (const WideString& f : {LessonFolder, ChatFolder, VoiceArchiveFolder})
    if (!TTools::DirectoryExists(f)) TTools::ForceDirectories(f);
  // The older layout goes only when nothing of it is left behind (other trainings' files stay).
  if (UserFolder != LegacyUserFolder && TTools::DirectoryExists(LegacyUserFolder)) {
    if (HoldsFiles(LegacyUserFolder))
      WriteLog("Login: the older folder still holds files and is kept: " + vcl::WideToAnsi(LegacyUserFolder));
    else
      TTools::DeleteDirectory(LegacyUserFolder);
  }
}

void TFormZORV::ApplyTrainingSettings() {
  TrainingIniFile = TrainingFolder + vcl::AnsiToWide(TrainingName) + u".ini";
  AnsiString language;
  {
    TIniFileZORV ini(TrainingIniFile);
    if (Frame82) {
      Frame82->ZORVColorCheckSayENG->SetChecked(ini.ReadBool("say", "eng", true));
      Frame82->ZORVColorCheckSayBRE->SetChecked(ini.ReadBool("say", "bre", true));
      Frame82->ZORVColorCheckSaySRC->SetChecked(ini.ReadBool("say", "src", true));
      Frame82->ZORVColorCheckLoadSPX->SetChecked(ini.ReadBool("load", "spx", false));
    }
    FlgLoadMp3 = ini.ReadBool("load", "mp3", true);
    const bool wizardDisabled = ini.ReadBool("wizard", "disabled", false);
    const bool spelling = ini.ReadBool("spelling", "enabled", true);
    const bool translation = ini.ReadBool("translation", "enabled", true);
    // The language falls back to the translator's default, or "HUN" when there is no translator.
    language = ini.ReadString("base", "language", Translator ? Translator->DefaultLanguage() : AnsiString("HUN"));
    // The last refresh time is stored twice, each copy XOR-ed with its own mask.
    const uint32_t update1 = static_cast<uint32_t>(ini.ReadInteger("base", "update1", static_cast<int32_t>(kRefreshMaskA)));
    const uint32_t update2 = static_cast<uint32_t>(ini.ReadInteger("base", "update2", static_cast<int32_t>(kRefreshMaskB)));
    const int32_t callEnabled = ini.ReadInteger("call", "enabled", 1);
    const int32_t callAuto = ini.ReadInteger("call", "autoenabled", 1);

    if (Frame81) {
      Frame81->CheckBoxRunWizard->SetChecked(!wizardDisabled);
      Frame81->ZORVColorCheckSpelling->SetChecked(spelling);
      Frame81->ZORVColorCheckTranslation->SetChecked(translation);
    }
    if (Frame83) {
      Frame83->ZORVColorRadioIncomingCallDisabled->SetChecked(callEnabled == 0);
      Frame83->ZORVColorRadioIncomingCallEnabled->SetChecked(callEnabled == 1);
      Frame83->ZORVColorRadioIncomingCallEnabledPartner->SetChecked(callEnabled == 2);
      // callEnabled chooses among 0 (disabled), 1 (enabled) and 2 (partner). A callAuto of 1 or 2
      // checks the auto box and overrides the choice. Example: callEnabled 0 with callAuto 2 ends
      // with only the partner choice checked. The defaults 1 and 1 give the enabled choice with
      // the auto box checked.
      Frame83->ColorCheckBoxIncomingCallAutoEnabled->SetChecked(callAuto == 1 || callAuto == 2);
      if (callAuto == 1 || callAuto == 2) {
        Frame83->ZORVColorRadioIncomingCallEnabled->SetChecked(callAuto == 1);
        Frame83->ZORVColorRadioIncomingCallEnabledPartner->SetChecked(callAuto == 2);
        Frame83->ZORVColorRadioIncomingCallDisabled->SetChecked(false);
      }
      // The main window's own call items copy the result shown on the settings page.
      IncomingCallEnabled->SetChecked(Frame83->ZORVColorRadioIncomingCallEnabled->Checked());
      IncomingCallEnabledPartner->SetChecked(Frame83->ZORVColorRadioIncomingCallEnabledPartner->Checked());
      IncomingCallDisabled->SetChecked(Frame83->ZORVColorRadioIncomingCallDisabled->Checked());
    }
    ShowDictionaryLinks();
    ShowWebDictionaryMenus();
    // For any target language other than "ENG", spelling and translation are switched off and
    // locked, the BRE voice is hidden, and the ENG voice box takes the generic caption.
    if (TargetLanguage != "ENG" && Frame81 && Frame82) {
      for (TZORVColorCheck* c : {Frame81->ZORVColorCheckSpelling, Frame81->ZORVColorCheckTranslation}) {
        c->SetChecked(false);
        c->SetEnabled(false);
      }
      Frame82->ZORVColorCheckSayBRE->SetChecked(false);
      Frame82->ZORVColorCheckSayBRE->SetVisible(false);
      Frame82->ZORVColorCheckSayENG->SetCaption(TranslateKey("FRAME82#SAYDST"));
    }
    const uint32_t a = update1 ^ kRefreshMaskA, b = update2 ^ kRefreshMaskB;
    // The time is accepted only when both copies decode to the same value; otherwise it is 0,
    // which forces a full refresh. With neither key present, the defaults are the masks
    // themselves, so both decode to 0.
    LastRefreshTime = a == b ? static_cast<int>(a) : 0;
  }
  FlgTrainingIniReady = true;
  // The language list is matched on its first three characters.
  if (Frame81) Select(Frame81->ZORVComboBoxLanguages, vcl::AnsiToWide(language), 3);
}

void TFormZORV::CreateStores() {
  TIOTools::Reporter reporter = [this](const AnsiString& key) { ShowError(key); };
  auto busy = [this](bool on) { SetBusy(on); };
  DataTools = std::make_unique<TDataTools>(DataFolder, ProgramVersion, reporter);
  DataTools->Busy = busy;
  LessonTools = std::make_unique<TLessonTools>(LessonFolder, ProgramVersion, reporter);
  LessonTools->Busy = busy;
  // LessonTools is checked at each call, since the callback holds no store of its own and may run
  // while none exists.
  DataTools->IsItemInLessons = [this](int64_t id) { return LessonTools && LessonTools->IsItemInLessons(id); };
  DataTools->Random = [this](int32_t n) { return RandomNumber(n); };
  LessonTools->DropBackup();
  // The lesson backup of the previous store is dropped, and the flag records that the new store
  // has none yet.
  lessonBackupMade_ = false;
  for (auto& q : QuestionTools) {
    q = std::make_unique<TQuestionTools>([this](int32_t n) { return RandomNumber(n); },
                                         [this](const AnsiString& key) { ShowMsg(key); });
    // Every question tool shares the launcher options through a pointer to the form's member.
    q->Options = &TFormZORV::LauncherOptions;
  }
  // The media stores may outlive the window with an abandoned downloader: they report and log
  // through the sink.
  TIOTools::Reporter mediaReporter = [sink = WorkerSinkShared()](const AnsiString& key) { sink->Report(key); };
  auto mediaLogger = [sink = WorkerSinkShared()](const AnsiString& line) { sink->Log(line); };
  VoiceStore = std::make_shared<TBinaryTools>(MediaFolder, "voice", ProgramVersion, mediaReporter, mediaLogger);
  VoiceSpxStore = std::make_shared<TBinaryTools>(MediaFolder, "voicespx", ProgramVersion, mediaReporter, mediaLogger);
  PictureStore = std::make_shared<TBinaryTools>(MediaFolder, "picture", ProgramVersion, mediaReporter, mediaLogger);
  // The previous chat store is released before its replacement is built.
  ForgetChatStore();
  ChatTools = std::make_unique<TChatTools>(ChatFolder, UserName, UserFullName, ServerClockTicks, ServerUnixTime,
                                           reporter, [](const AnsiString& key) {
                                             return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key);
                                           });
  HistoryTools = std::make_unique<THistoryTools>(ArchiveFolder, reporter);
  // ChatTools only borrows the history: HistoryTools owns it, and it must stay alive while
  // ChatTools uses it.
  ChatTools->History = HistoryTools.get();
  HistoryQTools = std::make_unique<THistoryQTools>(ArchiveFolder, reporter);
  // The drill names of the history as the launcher shows them now, in the chosen language.
  HistoryQTools->ModeCaption = [](int32_t mode) {
    // Modes 1 to 10 map to the launcher's choices in the order of the array below. For example,
    // mode 3 is ZORVColorRadio9 and mode 5 is ZORVColorRadio4DST. Any other mode, or a missing
    // launcher page, gets the default caption.
    if (!Frame1 || mode < 1 || mode > 10) return THistoryQTools::DefaultModeCaption(mode);
    const TZORVColorRadio* radios[] = {Frame1->ZORVColorRadio1,    Frame1->ZORVColorRadio2,    Frame1->ZORVColorRadio9,
                                       Frame1->ZORVColorRadio3,    Frame1->ZORVColorRadio4DST, Frame1->ZORVColorRadio4SRC,
                                       Frame1->ZORVColorRadio5,    Frame1->ZORVColorRadio6,    Frame1->ZORVColorRadio7,
                                       Frame1->ZORVColorRadio8};
    return radios[mode - 1]->Caption();
  };
  // The store states are read only once all three stores exist.
  VoiceState = VoiceStore->GetState();
  VoiceSpxState = VoiceSpxStore->GetState();
  PictureState = PictureStore->GetState();
}
