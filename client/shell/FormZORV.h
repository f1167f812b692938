#pragma once
// TFormZORV: the main window, and the object through which every part of the client reaches
// shared state (tools, stores, library bindings, the learner's identity and settings, the host
// settings, the partner tables, the worker-thread slots and the shared flags). One instance,
// reachable through FormZORV.
#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "client/controls/MainWindowServices.h"
#include "client/controls/MsgTools.h"
#include "client/controls/ZORVButton.h"
#include "client/controls/ZORVPanel.h"
#include "client/conversation/CoreEvents.h"
#include "client/conversation/VoiceComm.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/foundation/ActionLog.h"
#include "client/foundation/GatewayClient.h"
#include "client/foundation/IOTools.h"
#include "client/foundation/ProgramLog.h"
#include "client/foundation/Tools.h"
#include "client/lessons/words/SpellChecker.h"
#include "client/shell/ShellRecords.h"
#include "platform/media/MediaPlayer.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrayIcon.h"

namespace vcl {
class TThread;
}
class TScpComm;
class TFrameWait;
class TDataTools;
class TLessonTools;
class TBinaryTools;
class TWindowSink;
class TChatTools;
class THistoryTools;
class THistoryQTools;
class TVoiceComm;
class TPresenceHookBox;
struct TPresenceRow;
namespace win {
class InstanceServer;
}

// The gateway's part of the main window (host settings, shared flags, SQL wrappers) and the drills'
// part (question pools, learning tray, word rows) are bases, so that their names stay the main
// window's; the pages reach the window through TMainWindowServices.
class TFormZORV : public vcl::TForm,
                  public TGatewayClient,
                  public TFormZORVDrills,
                  public TMainWindowServices,
                  public TCoreEvents {
  VCL_CLASS(TFormZORV)

 public:
  // The window class a second start looks for.
  static constexpr const char* kWindowClass = "formzorv";
  static constexpr int kFreeSpaceLimit = 500000000;

  // States of the login and synchronisation chain (SyncState).
  static constexpr int kStatePrgVersion = 1, kStatePrgRead = 2, kStateLogin = 10, kStateServiceBefore = 11,
                       kStateLoadDic = 12, kStateLoadGroup = 13, kStateLoadCon = 14, kStateServiceAfter = 15,
                       kStateEndRefresh = 16, kStateLoadLesson = 21, kStateLoadLessonSzo = 22,
                       kStateLoadPartner = 23, kStateLoadChatMsg = 24, kStateTimeZone = 25, kStateModified = 31;
  // The last refresh time is kept twice in the training INI, each copy combined with its mask.
  static constexpr uint32_t kRefreshMaskA = 0x5A3C96E1u, kRefreshMaskB = 0xC3A51F7Du;

  explicit TFormZORV(vcl::TComponent* AOwner);
  ~TFormZORV() override;

  void Dispatch(TMessage& message) override;

  // ---- Window design ----
  vcl::TPanel* PanelBkgndFace = nullptr;
  vcl::TTntImage* ImageHeader = nullptr;
  TZORVSystemButton* ButtonAppClose = nullptr;
  TZORVSystemButton* ButtonAppMinimize = nullptr;
  vcl::TTimer TimerMoveWindow;
  TZORVSimpleLabel* LabelVersion = nullptr;
  vcl::TTimer TimerStatus;
  vcl::TTntLabel* TntLabelVersion = nullptr;
  vcl::TPanel* PanelWorkPlace = nullptr;
  vcl::TTntImage* ImageWorkPlace = nullptr;
  vcl::TTntImage* ImageFooter = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelPercentVoice = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelPercentPicture = nullptr;
  vcl::TTntImage* ImageSpeakerOnOff = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelSpeaker = nullptr;
  TZORVSimpleLabel* ZORVSimpleLabelTime = nullptr;
  TZORVSimpleLabel* LabelUserName = nullptr;
  vcl::TPanel* PanelButtonPlace = nullptr;
  std::array<TZORVButton*, 8> ZORVButtons{};  // ZORVButton1 .. ZORVButton8
  TZORVSimpleLabel* ZORVSimpleLabelChatMsgCount = nullptr;
  vcl::TTntImage* ImageViewChatMsgList = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuCoolTray = nullptr;
  vcl::TTntMenuItem* TntMenuItemZORVRestore = nullptr;
  vcl::TTntMenuItem* TntMenuItemZORVClose = nullptr;
  vcl::TTntMenuItem* IncomingCallEnabled = nullptr;
  vcl::TTntMenuItem* IncomingCallEnabledPartner = nullptr;
  vcl::TTntMenuItem* IncomingCallDisabled = nullptr;
  vcl::TCoolTrayIcon* CoolTrayIcon = nullptr;
  vcl::TTimer TimerDelta;
  vcl::TTimer TimerMsgQueue;
  vcl::TTntImage* ImageIndicatorDB = nullptr;
  vcl::TTntImage* ImageIndicatorTM = nullptr;
  vcl::TTimer TimerLiveTM;
  vcl::TTntImage* ImageViewChatPartnerList = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuChatPartnerList = nullptr;
  vcl::TTntPopupMenu* TntPopupMenuZORV = nullptr;
  vcl::TTntLabel* TntLabelClickHere = nullptr;
  vcl::TImage* ImageClickHere = nullptr;
  vcl::TTimer TimerClickHere;
  vcl::TTntImage* ImageMenuZORV = nullptr;
  vcl::TTimer TimerLivePing;
  vcl::TTimer TimerLiveTestPartner;

  // ---- Fields ----
  std::array<bool, 8> ButtonEnabled{};
  int ServerClockTicks = 0;
  int ServerUnixTime = 0;
  vcl::TPoint DragOrigin;
  bool FlgDragging = false;
  WideString InstallerPath;
  char* StepReply = nullptr;
  int StepReplyLength = 0;
  int VersionFailures = 0;
  int VersionRetryWait = 50;
  uint32_t ServerVersion = 0;
  bool FlgLoggedIn = false;
  bool FlgSkipRefresh = false;
  int ServiceRefresh = 0, ServiceRefreshCount = 0;
  int ServiceRefreshAfter = 0, ServiceRefreshCountAfter = 0;
  TDateTime CallStart = 0;
  AnsiString TopicPageUrl;
  bool FlgMinimize = false;
  bool FlgTest = false;
  bool FlgDictionary = false;
  bool FlgLeaveAllowed = false;
  vcl::TTntImage* PageHeader = nullptr;
  vcl::TTntImage* PageHeaderComm = nullptr;
  vcl::TTntImage* BrowserHeader = nullptr;
  vcl::TTntImage* PageFooter = nullptr;
  vcl::TTntImage* BrowserFooter = nullptr;
  vcl::TPanel* PagePanel = nullptr;
  vcl::TPanel* BrowserPanel = nullptr;
  vcl::TTntImage* PageInfoImage = nullptr;
  vcl::TTntImage* BrowserCloseImage = nullptr;
  vcl::TTntLabel* PageCaption = nullptr;
  std::array<vcl::TTntLabel*, 4> CommTabLabels{};  // CommTabLabel1 .. CommTabLabel4
  vcl::TTntLabel* BrowserCaption = nullptr;
  // The browser page's current showing: each internal ShowBrowser takes the next one and each leave
  // (HideFrameBrowser) moves it on, so a ShowBrowser that finds another after a loop turn stops.
  uint64_t BrowserShowing = 0;
  int CommPage = 1;
  AnsiString HelpVideoLink;
  int LastRefreshTime = 0;
  WideString ExePath, ExeFolder;
  uint32_t ProgramVersion = 0;
  WideString AllUsersFolder, UserDataFolder;
  WideString AllUsersIniPath, UserIniPath;
  AnsiString UserName;
  WideString UserFolder, LegacyUserFolder;
  WideString UserIniFile;
  AnsiString PasswordHash;
  AnsiString SourceLanguage, TargetLanguage;
  AnsiString TrainingName;
  WideString TrainingIniFile;
  int UserId = -1;
  WideString UserFullName;
  int UserLangId = -1;
  int TrainingLevel = 0;
  int FullRefresh = 0;
  bool FlgDataCorrupt = false;
  int CommType = 0;
  int TimeZoneId = 0;
  double TimeZoneDiff = 0;
  AnsiString TimeZoneMySql, TimeZoneMs, TimeZoneDiffText;
  bool FlgUserIniReady = false, FlgTrainingIniReady = false;
  WideString TrainingFolder, LegacyTrainingFolder;
  WideString LessonFolder, DataFolder, LegacyDataFolder, MediaFolder;
  WideString ArchiveFolder, ChatFolder, VoiceArchiveFolder;
  std::vector<TPartner> Partners;      // kPartnerTableSize rows
  std::vector<TPartner> BlockedUsers;  // kPartnerTableSize rows
  int PartnerCount = 0, BlockedCount = 0;
  int CurrentPartnerId = 0;
  bool CurrentPartnerReachable = false;
  TDateTime CurrentPartnerLastSeen = 0;
  int CurrentPartnerPingAge = 0;
  int BalloonMessage = -1;
  bool FlgOwnCalendar = true;
  int CalendarOwnerId = 0;
  WideString CalendarOwnerName;
  AnsiString CalendarOwnerLogin;
  WideString CalendarOwnerComment;
  int CalendarOwnerCommType = 0;
  TMsgTools* MsgTools = nullptr;
  TTools Tools;
  TIOTools* IOTools = nullptr;
  int VoiceState = 0, VoiceSpxState = 0, PictureState = 0;
  bool VoiceStateSaved = false, VoiceSpxStateSaved = false, PictureStateSaved = false;
  vcl::TThread* ThreadTMInit = nullptr;
  vcl::TThread* ThreadPing = nullptr;
  vcl::TThread* ThreadTestPartner = nullptr;
  vcl::TThread* ThreadVoiceMp3 = nullptr;
  vcl::TThread* ThreadVoiceSpx = nullptr;
  vcl::TThread* ThreadPicture = nullptr;

  // ---- Worker-thread supervision and the status bar (FormZORVThreads.cpp) ----
  // Makers of the presence ping and the partner poller (the conversation part fills them; tests
  // put threads of their own here). Without one, its start member starts nothing.
  std::function<vcl::TThread*()> MakeThreadPing, MakeThreadTestPartner;
  // When the current cycle of the ping / partner thread began, on the program clock (ms). The
  // thread stores it at every cycle; the watchdog timer compares it, so no worker touches a timer.
  std::atomic<uint64_t> PingCycleStart{0}, TestPartnerCycleStart{0};
  static constexpr uint32_t kWatchdogMs = 300000;
  // A stop request is followed this long (program clock) before a thread is abandoned.
  static constexpr uint32_t kAbandonWaitMs = 2000;
  void StartBackgroundThreads();
  void StartThreadTestPartner();
  void StartThreadVoiceMp3();
  void StartThreadVoiceSpx();
  void StartThreadPicture();
  void StopThreadVoiceSpx();
  void ThreadPingTerminate(vcl::TObject* Sender);
  void ThreadTestPartnerTerminate(vcl::TObject* Sender);
  void ThreadVoiceMp3Terminate(vcl::TObject* Sender);
  void ThreadVoiceSpxTerminate(vcl::TObject* Sender);
  void ThreadPictureTerminate(vcl::TObject* Sender);
  void TimerStatusTimer(vcl::TObject* Sender);
  void UpdateUnreadCount();
  void TimerDeltaTimer(vcl::TObject* Sender);
  void ImageSpeakerOnOffClick(vcl::TObject* Sender);
  void UpdateSpeakerCaption();
  void TimerLivePingTimer(vcl::TObject* Sender);
  void TimerLiveTestPartnerTimer(vcl::TObject* Sender);
  // Suspends (true) or resumes the three downloaders, around a call.
  void PauseDownloaders(bool pause);
  // The slots in their order, for the staged shutdown.
  std::array<vcl::TThread**, 6> ThreadSlots();
  // The percentage label of the speech-codec voices (on the handheld export page); null without it.
  TZORVSimpleLabel* VoiceSpxPercentLabel();
  // Hooks the timers and the speaker switch up (construction).
  void InstallSupervision();
  // The staged shutdown (FormZORVShutdown.cpp): the timers in the order they stop, the stage shown
  // on the progress page, and the pieces FormClose runs and FormDestroy runs when it did not.
  static constexpr int kShutdownPasses = 300;
  std::array<vcl::TTimer*, 8> ShutdownTimers();
  void ShowShutdownStage(const AnsiString& key);
  void StopTimersAndThreads();
  // starterPasses: what the session starter's wait already took of the budget it shares with the ping.
  void WaitForThreads(int starterPasses = 0);
  // Stops the session starter and waits until it has ended: it runs on the binding and this
  // window's parts, which are not freed under it. Each of its steps is bounded (the bootstrap
  // request gives up on the quit flag, a port's connect and login wait have limits). The passes
  // it took.
  int WaitForSessionStarter();
  void FreePagesAndDialogs();
  void FreePageHeaderSet();
  bool shutdownStagesRun_ = false;
  // Set when the stages begin, never cleared: a second close (the window's button, the end of the
  // session, the communication server's command) while they handle messages is refused.
  bool shutdownStarted_ = false;
  // Set while FormCloseQuery runs: a close that arrives while it hides the page is refused.
  bool closeQueryRunning_ = false;
  // Quits by ending the message loop (the chain before login, the communication server's
  // shutdown command): the stages of FormClose run first.
  void EndProgram();
  // ---- end of supervision ----
  bool FlgLoadMp3 = false;
  int SyncState = 0;
  int BalloonKind = 0;
  bool FlgSpeaker = true;
  // The spelling that runs now (PlaySpelling), or null; emptied only by the end of the thread it names.
  vcl::TThread* ThreadSpelling = nullptr;
  WideString WordListScratch;
  int CallPartnerId = 0;
  std::array<WideString, 5> ProgressBullets;
  int VoiceBulletIndex = 0, PictureBulletIndex = 0;

  // Start-up reads these (the remembered login boxes of the system settings page).
  bool AutoLogin = false;
  bool SaveUserName = true;
  AnsiString Language;
  AnsiString FontName = "Tahoma";
  int Charset = 1;

  // The program log and the action log (with its timer TimerPostLogger). Members go before the
  // bases, so the action log is gone before the gateway it uploads through.
  TProgramLog Log;
  TActionLog ActionLog;
  vcl::TTimer& TimerPostLogger;

  // ---- Stores, made by the login completion and freed by FormDestroy ----
  std::unique_ptr<TDataTools> DataTools;
  std::unique_ptr<TLessonTools> LessonTools;
  // Shared with their downloaders, which a shutdown may abandon: such a run ends on a store that
  // is still there, and logs through WorkerSink, which FormDestroy detaches.
  std::shared_ptr<TBinaryTools> VoiceStore, VoiceSpxStore, PictureStore;
  std::shared_ptr<TWindowSink> WorkerSink;
  const std::shared_ptr<TWindowSink>& WorkerSinkShared();
  std::unique_ptr<TChatTools> ChatTools;
  std::unique_ptr<THistoryTools> HistoryTools;
  std::unique_ptr<THistoryQTools> HistoryQTools;
  // The binding to the voice and chat core library (made at start-up).
  std::unique_ptr<TVoiceComm> VoiceComm;

  // ---- English word list and word dialogs (FormZORVWords.cpp) ----
  // The list, loaded once by FormCreate from "SPL/zorv.eng" in the program's data folder.
  TSpellChecker SpellChecker;
  void LoadWordList();
  // The three word dialogs, made hidden by CreatePages, with what they need of the window.
  void CreateWordDialogs();
  void FreeWordDialogs();
  // The dictionary links of the two word dialogs, shown only while the learned language is "ENG".
  void ShowDictionaryLinks();
  // ---- end of word list and word dialogs ----
  // ---- Dictionary page and lesson-words browser (FormZORVWordPages.cpp) ----
  // What the two pages reach of the window (CreatePages), forgotten when the pages go.
  void WireWordPages();
  void ClearWordPagesContext();
  // The web-dictionary menus of both pages open only while the learned language is "ENG".
  void ShowWebDictionaryMenus();
  // The sort cursor "crSort" (images/crSort.png, 32 x 32) as cursor 1 of the application.
  static constexpr int kSortCursorHotX = 1, kSortCursorHotY = 1;
  void LoadSortCursor();
  // ---- end of word pages ----
  // ---- Lesson menu, composer and properties page (FormZORVLessonPages.cpp) ----
  // What the three pages reach of the window (CreatePages), forgotten when the pages go.
  void WireLessonPages();
  void ClearLessonPagesContext();
  // The history page's view of the window (FormZORVHistoryPages.cpp).
  void WireHistoryPages();
  void ClearHistoryPagesContext();
  // ---- end of lesson pages ----
  // ---- Partner list page (FormZORVPartnerPage.cpp) ----
  // What the page reaches of the window, and the free-time picker and the draft panels (CreatePages);
  // freed with the pages, forgotten with the window.
  void WirePartnerPage();
  void ClearPartnerPage();
  void ForgetPartnerPage();
  // WM_USER+21: the partner poll refreshed the tables.
  void PartnersUpdated(TMessage& message);
  // ---- end of partner list page ----
  // ---- Conversation page (FormZORVConversationPage.cpp) ----
  // What the page and its chat frames reach of the window (CreatePages); forgotten with the pages.
  void WireConversationPage();
  void ForgetConversationPage();
  // WM_USER+100: the pictures of one of the page's smiley tools (1 write box, 2 live chat, 3 archive).
  void RefreshSmileys(TMessage& message);
  // The unread indicator: the waiting received messages in a list; OK opens the chosen one's partner.
  void ImageViewChatMsgListClick(vcl::TObject* Sender);
  void OpenQueuedChatMessage(int n);
  // Whether a chat partner may be opened now: outside a call, or the call's own partner shown.
  bool MayOpenChatPartner(int32_t partnerId) const;
  // ---- end of conversation page ----
  // ---- Word sound, picture and spelling playback (FormZORVPlayback.cpp) ----
  // Plays the joined voices of the word (own-language ids in order, the learned-language voice, its
  // "bre" voice); holds the last joined file until the next call or FormDestroy.
  std::unique_ptr<media::TMediaPlayer> MediaPlayer;
  void PlayWordSound(const int64_t* ids, int count, int* length, bool wait, bool useBre, bool useEng, bool useSrc,
                     int64_t dstId);
  void PlayWordSound(const int64_t* ids, int count, bool wait, bool useBre, bool useEng, bool useSrc, int64_t dstId);
  void PlayWordSound(const int64_t* ids, int count, int* length, bool wait, int64_t dstId);
  void PlayWordSound(const int64_t* ids, int count, bool wait, int64_t dstId);
  // The word's JPEG picture into the image; empty without one or when it does not decode.
  void ShowWordPicture(vcl::TImage* image, int64_t wordId);
  // Spells the word on a thread of its own; speed is read before every pause.
  void PlaySpelling(const WideString& word, int* speed, bool wait);
  // Asks the spelling in ThreadSpelling, if any, to stop after its letter.
  void StopSpelling();
  void CreateMediaPlayer();
  // FormDestroy: stops and closes the player and deletes the file it names.
  void ReleaseMediaPlayer();
  void DeletePlayerFile();
  // Spellings that have not ended yet (any, not only the slot's).
  int SpellingsRunning() const { return spelling_->running; }
  // What the spelling threads' end handlers reach (user-interface thread only); the window is
  // forgotten when it goes, the count outlives it.
  struct TSpellingState {
    TFormZORV* form = nullptr;
    int running = 0;
  };
  std::shared_ptr<TSpellingState> spelling_ = std::make_shared<TSpellingState>(TSpellingState{this, 0});
  // ---- end of playback ----

  // ---- Operations ----
  void FormCreate(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void FormHide(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  // Puts the window out of the way: hidden where the tray icon brings it back, minimised into the
  // task bar where the desktop has no notification area.
  void HideToTray();
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FormDestroy(vcl::TObject* Sender);

  void QueryEndSession(TMessage& message);
  void RestoreWindow(TMessage& message);
  void RunCommandFile(TMessage& message);
  // ---- Server tests (FormZORVTests.cpp) ----
  // WM_USER+91: a stopping answer sender could not send everything (the answers stay queued).
  void ShowSendAnswerError(TMessage& message);
  // WM_USER+300: the voice binding's playback ended; the runner on show gets its buttons back.
  void PlayFinished(TMessage& message);
  // Restores the window when minimised (or always with force), raises and activates it; true
  // when it is the active window afterwards.
  bool ForceForeground(vcl::TCustomForm* window, bool force);

  void TntPopupMenuTrayIconZORVRestoreClick(vcl::TObject* Sender);
  void TntPopupMenuTrayIconZORVCloseClick(vcl::TObject* Sender);
  void ButtonAppCloseClick(vcl::TObject* Sender);
  void ButtonAppMinimizeClick(vcl::TObject* Sender);
  void ImageHeaderMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ImageHeaderMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void ImageHeaderMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void TimerMoveWindowTimer(vcl::TObject* Sender);
  void GetWorkAreaRect(vcl::TRect& rect);
  // Loads a picture of the program's artwork by name; a missing one leaves the picture as it is.
  void LoadResourcePicture(vcl::TPicture* picture, const AnsiString& name);

  // The program log and the action log.
  void WriteLog(const AnsiString& text);
  void TrimLogFile(const WideString& path);
  void LogAction(int code) override;
  void TimerPostLoggerTimer(vcl::TObject* Sender);

  // Message windows addressed by key, through MsgTools (logged as well). A detail is the hover
  // text of the error window's icon.
  void ShowError(const AnsiString& key, const WideString& detail = WideString());
  void ShowMsg(const AnsiString& key);
  // WM_USER+13: what the HTTP workers stored appears on the progress page.
  void ShowProgress(TMessage& message);

  // ---- Login and synchronisation (WM_USER+10, +11, +12) ----
  void StartUp(TMessage& message);
  void SyncStep(TMessage& message);
  void SyncResult(TMessage& message);
  // The statement of a state, and the name that heads its progress page and its log lines.
  AnsiString SyncStatement(int state);
  static const char* SyncStateName(int state);
  bool LaunchInstaller(const WideString& path);

  // The interpreters of the replies: true when the reply was usable.
  bool Interpreter_PrgVersion(const vcl::TStrings& lines);
  bool Interpreter_PrgRead(const WideString& path);
  bool Interpreter_Login(const vcl::TStrings& lines);
  bool Interpreter_ServiceBefore(const vcl::TStrings& lines);
  bool Interpreter_ServiceAfter(const vcl::TStrings& lines);
  bool Interpreter_TimeZone(const vcl::TStrings& lines);
  bool Interpreter_LoadDic(const vcl::TStrings& lines);
  bool Interpreter_LoadGroup(const vcl::TStrings& lines);
  bool Interpreter_LoadCon(const vcl::TStrings& lines);
  bool Interpreter_LoadLesson(const vcl::TStrings& lines);
  bool Interpreter_LoadLessonSzo(const vcl::TStrings& lines);
  bool Interpreter_LoadChatMsg(const vcl::TStrings& lines);
  bool Interpreter_LoadPartner(const vcl::TStrings& lines);
  bool Interpreter_Modified(const vcl::TStrings& lines);
  // The accepted (or refused) LOGIN reply: folders, training settings, stores, next state.
  void CompleteLogin(const vcl::TStrings& lines);

  // ---- Navigation into the start-up pages ----
  void EnableMenu(bool enable);
  void ShowFrameLogin();
  // The hourglass while the stores read or write (nested calls keep the outermost's cursor).
  void SetBusy(bool busy);
  // The program's random numbers: 0..n-1.
  int32_t RandomNumber(int32_t n);

  // ---- After-login start and page navigation ----
  // WM_USER+61: the first page of the run (command file, /Test, /Dictionary, wizard or custom
  // tasks), the unread notice, then the background workers. Logs "AfterLogin" first.
  void AfterLogin(TMessage& message);
  void StartWizard();

  // ---- Web pages (FormZORVWeb.cpp) ----
  // Opens an address on the built-in page (internal) or in the system's browser; with a web
  // password, a fresh one-time password is stored on the service and appended first.
  void ShowBrowser(const AnsiString& address, bool withWebPassword, bool internal, const WideString& heading);
  // Lays the browser set over whatever the work area shows.
  void RaiseBrowserSet();
  // A new one-time web password from the system's random source, stored in the learner's users
  // row; never logged. False (and "ERR#BROWSER_TMPPASSWORD" shown) when it was not stored.
  bool CreateTmpPassword(AnsiString& webPassword);
  // Whether the learner's users row (name and password check value as the update matched them)
  // holds this web password.
  bool HoldsWebPassword(const AnsiString& check, const AnsiString& candidate);
  void OpenFreeDictionary(const WideString& word);
  void OpenLongmanDictionary(const WideString& word);
  void ShowCustomTasks();
  void PageInfoImageClick(vcl::TObject* Sender);
  void BrowserCloseImageClick(vcl::TObject* Sender);
  // The balloon at the tray icon about the unread messages of the login.
  void ShowUnreadNotice();
  // Hosts of the service's web site and of the two outside dictionaries (ZORV_WEB_HOST,
  // ZORV_FREEDICT_HOST, ZORV_LONGMAN_HOST; by default the service host).
  static AnsiString WebHostSetting();
  static AnsiString FreeDictionaryHostSetting();
  static AnsiString LongmanHostSetting();

  // ---- Base-data and time-zone pages (FormZORVBasePages.cpp) ----
  // The base-data page filled from the saved data; the menu stays off until it is saved.
  void ShowFrameBase(bool firstSetup);
  // The time-zone page with the service's zones, the learner's selected.
  void ShowFrameTimeZone();
  // The blinking start hint at the program menu (1 s shown, 0.3 s hidden).
  void ShowClickHere();
  void TimerClickHereTimer(vcl::TObject* Sender);

  // ---- Start wizard (FormZORVWizard.cpp) ----
  void ShowFrameWizard1();
  void ShowFrameWizard2();
  void Varzslindtsa1Click(vcl::TObject* Sender);
  void Egynifeladatok1Click(vcl::TObject* Sender);
  // While the start hint is shown the press starts the wizard and ends the hint; otherwise it
  // opens the program menu at the pressed point.
  void ImageMenuZORVMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void WireWizardMenu();

  // The click of ZORVButton1..ZORVButton8 (Sender null: no button, as LeaveCurrentFrame runs it).
  void ZORVButtonClick(vcl::TObject* Sender);
  bool LeaveCurrentFrame() override;
  void ShowFrame1();
  // Fills the learning launcher's view of the window (CreatePages).
  void WireLauncher();
  // The launcher's two only-options, which every question picker reads at each draw.
  static TQuestionOptions LauncherOptions();
  // ---- Drill pages (FormZORVDrillPages.cpp) ----
  // Fills the drill pages' view of the window (CreatePages); emptied with the pages.
  void WireDrillPages();
  void UnwireDrillPages();
  // ---- end of drill pages ----
  void ShowFrame2();
  void ShowFrame31();
  void ShowFrame32();
  void ShowFrame33();
  void ShowFrame34();
  void ShowFrame4();
  void ShowFrame5();
  void ShowFrame6();
  void ShowFrame7();
  void ShowFrame8();
  void HideFrame1();
  void HideFrame1_0();
  void HideFrame1_1();
  void HideFrame1_2();
  void HideFrame1_3();
  void HideFrame1_4();
  void HideFrame1_5();
  void HideFrame1_6();
  void HideFrame1_7();
  void HideFrame1_8();
  void HideFrame1_9();
  void HideFrame2();
  void HideFrame2_1();
  void HideFrame31(bool hideHeader);
  void HideFrame32(bool hideHeader);
  void HideFrame33(bool hideHeader);
  void HideFrame34(bool hideHeader);
  void HideFrame4();
  void HideFrame4_2();
  void HideFrame4_2_1();
  void HideFrame4_3();
  void HideFrame4_4();
  void HideFrame4_5();
  void HideFrame4_6();
  void HideFrame5();
  void HideFrame6();
  void HideFrame6_1();
  void HideFrame6_2();
  void HideFrame7();
  void HideFrame8();
  void HideFrameBrowser();
  void HideFrameWizard1();
  void HideFrameWizard2();
  // The click of CommTabLabel1..CommTabLabel4, and the same by tab number 1..4.
  void SelectCommPage(vcl::TObject* tab);
  void SelectCommPage(int tab) override;
  void UpdateHelpLink() override;
  void ShowPage(vcl::TControl* page, const AnsiString& headerKey, int showCode) override;
  // Host of the help videos: ZORV_HELP_VIDEO_HOST when set, else the service host.
  static AnsiString HelpVideoHostSetting();
  AnsiString HelpVideoHost;
  // The conversation part fills the communication-session timer.
  void StartThreadPing();
  // ---- The core library's binding and its events (FormZORVVoice.cpp) ----
  // Every 20 s while the session is down: starts TThreadTMInit (slot ThreadTMInit).
  void TimerLiveTMTimer(vcl::TObject* Sender);
  void ThreadTMInitTerminate(vcl::TObject* Sender);
  // WM_USER+43 (FormZORVCoreEvents.cpp): session and call outcome events, relayed server commands.
  void CBTelman(TMessage& message);
  TVoiceCommHost MakeVoiceCommHost();
  TChatView MakeChatView() override;
  void WriteCoreLog(const AnsiString& text) override;
  TChatTools* CoreChatStore() override;
  void RefreshChatQueueView() override;
  bool ShowInLiveChat(int32_t senderId, TDateTime written, const WideString& text, const WideString& fullName,
                      const AnsiString& nick) override;
  void ExecCoreStatement(const AnsiString& statement) override;
  void RefreshUnreadStatus() override;
  void ShowChatBalloon(const WideString& text, int inboxIndex) override;
  bool PlaybackPagesVisible() override;
  // The call archive frame: shown, its playing state, its bar's length in milliseconds.
  bool CallArchiveVisible() override;
  void SetCallArchivePlaying(bool playing) override;
  void SetCallArchiveRange(int32_t ms) override;
  // WM_USER+200: a playback position (wParam, milliseconds) for the call archive.
  void PlayProgress(TMessage& message);
  // ---- end of core binding ----
  // ---- Incoming calls and call progress (FormZORVCoreEvents.cpp) ----
  // The mode when the ring on show was offered.
  int32_t ModeBeforeRing = TVoiceComm::MODE_SELECT;
  // The mode a ring that ended unanswered (given up, refused, an accept the kept page refused)
  // leaves: the chat mode when the conversation page is the Talk area's page (shown or not) and
  // shows a partner (as one opened during the ring), else the mode before the ring.
  int32_t ModeAfterRing() const;
  // The ring on offer, if any, ends with the manager session (lost, replaced or shut down).
  void EndRingWithSession();
  // WM_USER+41: a ring; WM_USER+42: call progress.
  void CBRing(TMessage& message);
  void CBInfo(TMessage& message);
  // A call or a file offer from the user may reach the learner: not blocked, and the availability
  // lets the user call.
  bool AcceptsFrom(int32_t userId) const;
  // The server command of CB_TELMAN 49, line breaks removed.
  void RunServerCommand(const AnsiString& command);
  // Raises a running audio editor, or starts it and waits up to 50 x 100 ms for its window.
  void BringWavesmithForward();
  static constexpr int kWavesmithTries = 50;
  // A 15-second timed message or error window (logged like the others).
  void ShowTimedNotice(const AnsiString& key, bool error);
  // The incoming-call window: made with the pages, freed with them.
  void CreateIncomingCallWindow();
  void FreeIncomingCallWindow();
  // ---- end of incoming calls ----
  // ---- Availability, the chat queue and the partner look-up (FormZORVChat.cpp) ----
  void WireChatHandlers();
  // The tray's availability items: the item checked, the settings page's radios in step, the
  // availability sent.
  void IncomingCallEnabledClick(vcl::TObject* Sender);
  void IncomingCallEnabledPartnerClick(vcl::TObject* Sender);
  void IncomingCallDisabledClick(vcl::TObject* Sender);
  void ChooseAvailability(vcl::TTntMenuItem* item, int32_t value);
  // Every 5 s, and at once on WM_USER+51: one queued chat message leaves while the session is up.
  void TimerMsgQueueTimer(vcl::TObject* Sender);
  void SendChatQueueNow(TMessage& message);
  // The partner with this id (Partners only; blocked users are not searched): copies the values
  // asked for (null: not asked). False, and nothing written, when there is none.
  bool FindPartner(int32_t id, AnsiString* userName = nullptr, WideString* fullName = nullptr,
                   WideString* comment = nullptr, int32_t* kind = nullptr, bool* online = nullptr,
                   TDateTime* lastPing = nullptr, int32_t* pingAge = nullptr) const;
  // The chat balloon (BalloonKind 1): its unread entry, or the window and the unread list.
  void CoolTrayIconBalloonHintClick(vcl::TObject* Sender);
  // Any button on the picture: the last partners opened on the conversation page, to choose from.
  void ImageViewChatPartnerListMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                         int Y);
  void PopupSelectPartnerClick(vcl::TObject* Sender);
  // A call ended (its end, the session lost, the page's hang-up): the call clock stops and the
  // downloaders paused at its start run again.
  void EndCallEffects();
  // ---- end of availability and chat queue ----

  // ---- File transfers (FormZORVTransfer.cpp) ----
  // A transfer window for the binding's slots (not yet shown).
  TTransferWindow* MakeTransferWindow(const TTransferOffer& offer);
  // WM_USER+44: an offer gets a receiving window (or a refusal); other events go to the windows of
  // their transfer id.
  void CBTransfer(TMessage& message);
  // WM_USER+81: frees the transfer windows that were closed.
  void FileTransferClosed(TMessage& message);
  // A click on a file offer's balloon: the flashing windows come up in front.
  void BringUpTransferWindows();
  void OfferTransfer(int32_t id, int32_t senderId, const AnsiString& senderName, const AnsiString& fileName,
                     int32_t fileSize);
  // ---- end of file transfers ----

  // Tests of the window alone switch the chain off before the first showing.
  static inline bool RunChainAtStartUp = true;

  // The server-command binding (made at the end of start-up; the library loads on first use) and
  // the wait page shown over the work area while an upload runs.
  std::unique_ptr<TScpComm> ScpComm;
  TFrameWait* FrameWait = nullptr;
  // What the test list and the runner reach of this window (FormZORVTestPages.cpp): filled with the
  // pages, emptied when they go.
  void FillTestPagesContext();
  void ClearTestPagesContext();

  // The media upload of a command file: the server-command binding's upload.
  using TPushMedia = std::function<bool(const WideString& file, const WideString& comment, WideString& error)>;
  TPushMedia PushMedia;

  // Translation of a message key.
  WideString TranslateKey(const AnsiString& key);
  // Where the files shipped beside the program are (language files, artwork): ZORV_DATA_DIR
  // when set (tests, the build tree), else the program folder.
  WideString DataFolderOfProgram() const;

  // The service host of the program's settings (the bootstrap page and the second gateway hosts)
  // and the certificate authority that service certificates are checked against.
  static AnsiString ServiceHostSetting();

  // ---- Presence ping and partner poller (FormZORVPresence.cpp) ----
  // Fills MakeThreadPing and MakeThreadTestPartner with the real threads (construction).
  void InstallPresenceThreads();
  // One poll cycle's rows into Partners, BlockedUsers and the open conversation's fields.
  void ApplyPartnerStates(const std::vector<TPresenceRow>& rows);
  // The hook boxes of the two threads, detached when the window goes: declared after the tables
  // they write, so they go first.
  struct TPresenceLinks {
    std::shared_ptr<TPresenceHookBox> Ping, TestPartner;
    ~TPresenceLinks();
  };
  TPresenceLinks PresenceLinks;
  // ---- end of presence ----

  // Where the header band shows the program's logo, in ImageHeader's pixels: what the window
  // puts on the header keeps clear of it.
  const vcl::TRect& HeaderLogo() const { return headerLogo_; }

 protected:
  void CreateParams(vcl::TCreateParams& params) override;

 private:
  vcl::TRect headerLogo_;
  void BuildDesign();
  void ReadRegistry();
  void WriteBanner();
  void ReadLanguageAndFont();
  void BuildPageArea();
  void CreatePages();
  // Navigation: the common header above a page, and the page globals forgotten with their owner.
  void LayOutCommonPage(const AnsiString& headerKey);
  void RevealCommonPage(vcl::TControl* page);
  void HideCommonPage(vcl::TControl* page, std::initializer_list<int> codes);
  void ShowCommPage(int n);
  void HideCommPage(vcl::TControl* page, int code, bool hideHeader);
  void ForgetPages();
  // ---- Export pages (FormZORVExport.cpp): their context, filled when the pages are made ----
  void WireExportPages();
  // ---- end of export pages ----
  void LoadDesignPictures();
  void DrawHeader();
  void WaitForSplash();
  void ReadLoginValues();
  // The system settings page's language list and font, from what start-up read.
  void FillLanguageAndFont();
  void CheckFreeSpace();
  AnsiString DefaultLanguage();
  void SelectLanguage(const AnsiString& language, const AnsiString& font, int charset);

  // Login completion steps.
  void MakeLearnerFolders();
  void ApplyTrainingSettings();
  void CreateStores();
  // A loader's failure: the dictionary read back from its files.
  void ReloadDictionary();
  // The end of a chain that stops after a failure.
  void EndChainAfterFailure(const AnsiString& key, bool reloadDictionary, bool restoreLessons);
  void VersionRetry();
  void GoTo(int state);
  void EndOfChain();
  // One program-log line per step and per interpreter.
  void LogStep(const AnsiString& outcome, int rows);

  std::unique_ptr<win::InstanceServer> instance_;
  TRandom random_;
  int busyDepth_ = 0;
  vcl::TCursor cursorBeforeBusy_ = vcl::crDefault;
  uint64_t stepStartedMs_ = 0;
  int stepReplyBytes_ = 0;
  // This run of the chain made a lesson backup (restoring is only sound then).
  bool lessonBackupMade_ = false;
};

extern TFormZORV* FormZORV;

// The program's command line (argument 0 is the program), as the entry point received it.
void SetProgramArguments(std::vector<std::string> args);
int ParamCount();
std::string ParamStr(int index);
