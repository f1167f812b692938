#include "client/conversation/VoiceComm.h"

#include <dlfcn.h>

#include <algorithm>

#include "client/conversation/CoreEvents.h"
#include "client/foundation/IniFileZORV.h"
#include "platform/vcl/Clock.h"
#include "platform/vcl/FlagScope.h"
#include "platform/win/Folders.h"
#include "platform/win/System.h"

namespace {

constexpr const char* kModeNames[] = {"MODE_SELECT",  "MODE_CHAT",    "MODE_CALLING",
                                      "MODE_RINGING", "MODE_WAITING", "MODE_SPEAKING"};
constexpr int32_t kShutDownComm = 2;
constexpr int32_t kShutDownCall = 5;
constexpr int kVersionBuffer = 1024;
constexpr uint32_t kSessionPollMs = 10;

template <typename T>
T HostValue(const std::function<T()>& fn) {
  return fn ? fn() : T();
}

}  // namespace

std::string TVoiceComm::DefaultLibraryFile() { return (win::ProgramFolder() / kLibraryName).string(); }

TVoiceComm::TVoiceComm(TVoiceCommHost host, std::string libraryFile)
    : Host(std::move(host)), LibraryFile(std::move(libraryFile)) {}

TVoiceComm::~TVoiceComm() {
  ShutDown();
  Ports.clear();
  FreeTransferWindows();
}

void TVoiceComm::Log(const AnsiString& line) const {
  if (Host.WriteLog) Host.WriteLog(line);
}

void TVoiceComm::ShowError(const AnsiString& key) const {
  if (Host.Error) vcl::Synchronize([this, key] { Host.Error(key); });
}

const std::vector<std::pair<int32_t, CoreCallback>>& TVoiceComm::Receivers() {
  static const std::vector<std::pair<int32_t, CoreCallback>> table = {
      {CB_RING, &CallbackRING},         {CB_INFO, &CallbackINFO},         {CB_TELMAN, &CallbackTELMAN},
      {CB_CHAT, &CallbackCHAT},         {CB_TRANSFER, &CallbackTRANSFER}, {CB_PLAYINFO, &CallbackPLAYINFO},
      {CB_PROGRESS, &CallbackPROGRESS},
  };
  return table;
}

bool TVoiceComm::LoadDll() {
  Log("VoiceComm-LoadDll");
  if (!Loaded) {
    if (!HModule) HModule = ::dlopen(LibraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    bool bound = HModule != nullptr;
    if (!bound) {
      const char* why = ::dlerror();
      Log(AnsiString("VoiceComm-LoadDll: ") + (why ? why : LibraryFile.c_str()));
    }
    // In this order; the first missing name ends the binding.
    auto bind = [&](auto& entry, const char* name) {
      if (!bound) return;
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(HModule, name));
      if (!entry) {
        bound = false;
        Log(AnsiString("VoiceComm-LoadDll: missing ") + name);
      }
    };
    bind(CORE_InitializeDLL, "CORE_InitializeDLL");
    bind(CORE_GetVersionDLL, "CORE_GetVersionDLL");
    bind(CORE_AddCallback, "CORE_AddCallback");
    bind(CORE_ShutDown, "CORE_ShutDown");
    bind(VOIP_Call, "VOIP_Call");
    bind(VOIP_ReplyCall, "VOIP_ReplyCall");
    bind(CHAT_Send, "CHAT_Send");
    bind(PLAY_StartPlayback, "PLAY_StartPlayback");
    bind(PLAY_StopPlayback, "PLAY_StopPlayback");
    bind(PLAY_SeekPlayback, "PLAY_SeekPlayback");
    bind(PLAY_SkipGap, "PLAY_SkipGap");
    bind(REC_Start, "REC_Start");
    bind(REC_Stop, "REC_Stop");
    bind(FILE_Send, "FILE_Send");
    bind(FILE_Accept, "FILE_Accept");
    bind(FILE_Deny, "FILE_Deny");
    bind(FILE_Store, "FILE_Store");
    bind(FILE_Stop, "FILE_Stop");
    if (!bound) {
      // A library that lacks a name stays loaded and unflagged; the next Init binds it all again.
      ShowError("ERR#VOICECOMM_LOADDLL");
      return false;
    }
  }
  Loaded = true;
  AnsiString version;
  GetVersion(version);
  Log("VerCore: " + version);
  return true;
}

bool TVoiceComm::GetVersion(AnsiString& version) {
  if (!Loaded && !LoadDll()) return false;
  char buffer[kVersionBuffer] = {};
  CORE_GetVersionDLL(buffer, kVersionBuffer);
  buffer[kVersionBuffer - 1] = '\0';
  version = buffer;
  return true;
}

bool TVoiceComm::Init(bool showProgress, bool showErrors) {
  Log("VoiceComm-Init");
  // Raised first: a call waiting for the session never sees neither flag while this runs.
  Starting = true;
  struct TStarted {
    std::atomic<bool>& flag;
    ~TStarted() { flag = false; }
  } started{Starting};
  Ports.clear();
  Initialised = false;
  auto stopped = [this] {
    if (InitStopped) Log("VoiceComm-Init: stopped");
    return InitStopped.load();
  };
  if (stopped()) return false;
  if (!Loaded && !LoadDll()) {
    Log("VoiceComm-Init: LabelErrorLoadDll");
    return false;
  }
  vcl::Synchronize([this] { EndSessionTransfers(); });
  auto status = [this, showProgress](const char* key) {
    if (showProgress && Host.ProgressStatus) vcl::Synchronize([this, key] { Host.ProgressStatus(key); });
  };
  status("MSG#TMINIT_AUTH");

  MIP.clear();
  SID = 0;
  if (!Host.AskBootstrap || !Host.AskBootstrap(MIP, Ports, SID)) {
    Log("VoiceComm-Init: LabelErrorTmpPsw");
    if (showErrors) ShowError("ERR#VOICECOMM_TMPPSW");
    return false;
  }

  if (stopped()) return false;
  Log("qzcore-Add_Callback [Start]");
  try {
    for (const auto& [slot, receiver] : Receivers()) CORE_AddCallback(slot, receiver);
  } catch (...) {
    Log("qzcore-Add_Callback [Exception]");
    return false;
  }
  Log("qzcore-Add_Callback [End]");

  status("MSG#TMINIT_LOGIN");
  Log("qzcore-Initialize_DLL [Start]");
  const WideString ini = HostValue(Host.SettingsIni);
  const int32_t remembered = TIniFileZORV(ini).ReadInteger("tmconnect", "MPRT", 0);
  if (showProgress && Ports.size() > 1) {
    // The port that worked last time goes first; the others keep the reply's order.
    std::vector<int32_t> ordered;
    for (size_t i = 1; i < Ports.size(); ++i)
      if (Ports[i] == remembered) ordered.push_back(Ports[i]);
    ordered.push_back(Ports[0]);
    for (size_t i = 1; i < Ports.size(); ++i)
      if (Ports[i] != remembered) ordered.push_back(Ports[i]);
    Ports = std::move(ordered);
  }

  const AnsiString user = HostValue(Host.UserName);
  const AnsiString digest = HostValue(Host.PasswordHash);
  const int32_t userId = HostValue(Host.UserId);
  const WideString folder = HostValue(Host.VoiceFolder);
  int32_t taken = 0;
  for (int32_t port : Ports) {
    if (stopped()) break;
    AwaitingLogin = true;
    try {
      if (CORE_InitializeDLL(MIP.c_str(), port, userId, SID, user.c_str(), digest.c_str(), folder.c_str()) == 0) {
        Initialised = true;
        taken = port;
        break;
      }
    } catch (...) {
      Log("qzcore-Initialize_DLL [Exception]");
    }
    AwaitingLogin = false;
  }
  if (Initialised) {
    TIniFileZORV(ini).WriteInteger("tmconnect", "MPRT", taken);
    Log("qzcore-Initialize_DLL [End]");
    return true;
  }
  Log("VoiceComm-Init: LabelErrorInit");
  if (showErrors) ShowError("ERR#VOICECOMM_INIT");
  return false;
}

void TVoiceComm::ShutDown() {
  if (!HModule) return;
  if (Initialised) {
    Log("qzcore-Add_Callback(NULL) [Start]");
    try {
      for (const auto& entry : Receivers()) CORE_AddCallback(entry.first, nullptr);
    } catch (...) {
      Log("qzcore-Add_Callback(NULL) [Exception]");
    }
    Log("qzcore-Add_Callback(NULL) [End]");
    Log("qzcore-ShutDown(COMM) [Start]");
    try {
      CORE_ShutDown(kShutDownComm);
    } catch (...) {
      Log("qzcore-ShutDown(COMM) [Exception]");
    }
    Log("qzcore-ShutDown(COMM) [End]");
  } else if (Loaded) {
    // Registered by an Init whose ports all failed: the slots must not outlive this binding.
    for (const auto& entry : Receivers()) CORE_AddCallback(entry.first, nullptr);
  }
  ::dlclose(HModule);
  HModule = nullptr;
  Loaded = false;
  Initialised = false;
}

void TVoiceComm::SetCallEnable(int32_t value) {
  CallEnable = value;
  static constexpr const char* kStatus[] = {"CALLDISABLE", "CALLENABLE_EVERYONE", "CALLENABLE_PARTNER"};
  if (value < 0 || value > 2 || !Host.ExecSQLAsync) return;
  Host.ExecSQLAsync(AnsiString("UPDATE users SET status='") + kStatus[value] +
                    "' WHERE id=" + vcl::IntToStr(HostValue(Host.UserId)));
}

AnsiString TVoiceComm::SenderText() const {
  return HostValue(Host.UserName) + "#" + vcl::WideToUtf8(HostValue(Host.FullName));
}

bool TVoiceComm::Ready(const char* name) {
  if (Initialised && LoggedIn) return true;
  Log(AnsiString("VoiceComm-") + name + " [!]");
  Initialised = false;
  // The session is given up: its login's answer, should it still come, is waited for no more.
  if (!Starting) AwaitingLogin = false;
  return false;
}

bool TVoiceComm::RunCall(const char* word, const char* errorKey, const std::function<int32_t()>& call,
                         const std::function<void()>& onZero) {
  const AnsiString prefix = AnsiString("qzcore-") + word;
  Log(prefix + " [Start]");
  int32_t result = 0;
  try {
    result = call();
  } catch (...) {
    Log(prefix + " [Exception]");
    Initialised = false;
    return false;
  }
  if (result == 0) {
    if (onZero) onZero();
    Log(prefix + " [End]");
    return true;
  }
  Log(prefix + " [End]-Error");
  ShowError(errorKey);
  Initialised = false;
  return false;
}

bool TVoiceComm::SessionOnItsWay() const {
  // Init raises Starting before it raises AwaitingLogin and clears Starting only after: read in this
  // order, a start that ends meanwhile is still seen. A lost session (Initialised, not logged in)
  // is neither.
  return Starting || AwaitingLogin;
}

void TVoiceComm::WaitForSession() {
  vcl::TFlagScope waiting(callWaiting_);
  if (Host.Hourglass) Host.Hourglass(true);
  vcl::Clock& clock = vcl::GetClock();
  const uint64_t deadline = clock.TickMs() + kSessionWaitMs;
  const uint32_t answers = LoginAnswers;
  for (;;) {
    if (Host.ProcessMessages)
      Host.ProcessMessages();
    else
      vcl::msgloop::ProcessPending();
    // A refusal or loss ends the wait even if the live check starts another session in this turn.
    const bool refused = LoginAnswers != answers && !LoggedIn;
    if ((Initialised && LoggedIn) || refused || !SessionOnItsWay() || Mode != MODE_CALLING || InitStopped ||
        clock.TickMs() >= deadline)
      break;
    // The starter's end posts nothing: look again soon.
    vcl::msgloop::WaitForActivity(kSessionPollMs);
  }
  if (Host.Hourglass) Host.Hourglass(false);
}

bool TVoiceComm::Call(int32_t partnerId, const AnsiString& nick, const WideString& fullName) {
  Log("VoiceComm-Call");
  if (partnerId == HostValue(Host.UserId)) return false;
  if (callWaiting_) {
    // Pressed again while the first press waits: that one calls.
    Log("VoiceComm-Call [waiting]");
    return false;
  }
  // The page's fields may change while the loop turns: the call goes to whom was pressed.
  const AnsiString calledNick = nick;
  const WideString calledName = fullName;
  if (!(Initialised && LoggedIn) && SessionOnItsWay()) {
    Log("VoiceComm-Call [wait]");
    // The page calls the partner pressed while it waits: no other partner opens meanwhile, rings
    // are refused, and a hang-up ends the wait.
    const int32_t modeBefore = Mode;
    SetMode(MODE_CALLING);
    WaitForSession();
    // The program is quitting: nothing to call and nothing to tell.
    if (InitStopped) return false;
    if (Mode != MODE_CALLING) {
      Log("VoiceComm-Call [hung up]");
      return false;
    }
    // The page leaves calling before a refusal is told.
    if (!(Initialised && LoggedIn)) SetMode(modeBefore);
    const bool called = CallNow(partnerId, calledNick, calledName);
    if (!called && Mode == MODE_CALLING) SetMode(modeBefore);
    return called;
  }
  return CallNow(partnerId, calledNick, calledName);
}

bool TVoiceComm::CallNow(int32_t partnerId, const AnsiString& nick, const WideString& fullName) {
  if (!Ready("Call")) {
    // The user pressed Call: without a session to the communication server nothing can start.
    ShowError("ERR#VOICECOMM_INIT");
    return false;
  }
  const AnsiString sender = SenderText();
  return RunCall(
      "Call_User()", "ERR#VOICECOMM_CALL", [&] { return VOIP_Call(partnerId, nick.c_str(), sender.c_str()); },
      [&] {
        if (Host.AddOutgoingCall) Host.AddOutgoingCall(partnerId, fullName, nick, vcl::Now());
      });
}

bool TVoiceComm::Replay(int32_t callerId, int32_t accept) {
  Log("VoiceComm-Replay");
  if (!Ready("Replay")) return false;
  return RunCall("ReplayCall()", "ERR#VOICECOMM_REPLY", [&] { return VOIP_ReplyCall(callerId, accept); });
}

bool TVoiceComm::HangUp() {
  Log("VoiceComm-HangUp");
  if (!Ready("HangUp")) return false;
  Log("qzcore-ShutDown(CALL) [Start]");
  int32_t result = 0;
  try {
    result = CORE_ShutDown(kShutDownCall);
  } catch (...) {
    Log("qzcore-ShutDown(CALL) [Exception]");
    Initialised = false;
    return false;
  }
  // The whole manager session went with the call, and the core reports no loss of a session it
  // ended on request: the window starts a new one at once, so that a call back reaches us.
  LoggedIn = false;
  EndSessionTransfers();
  const bool ok = result == 0;
  if (ok) {
    Log("qzcore-ShutDown(CALL) [End]");
  } else {
    Log("qzcore-ShutDown(CALL) [End-Error]");
    ShowError("ERR#VOICECOMM_SHUTDOWN");
    Initialised = false;
  }
  SetMode(MODE_CHAT);
  if (Host.SessionEnded) Host.SessionEnded();
  return ok;
}

AnsiString TVoiceComm::ChatPayload(int32_t msgId, const AnsiString& kind, int32_t age, const WideString& text) {
  const std::string bytes =
      "#" + kind + "," + vcl::IntToStr(msgId) + "," + vcl::IntToStr(age) + "#" + vcl::WideToUtf8(text);
  return TTools::BytesToHex(bytes.data(), static_cast<int>(bytes.size()));
}

bool TVoiceComm::SendChat(int32_t msgId, const AnsiString& kind, int32_t partnerId, const WideString& text,
                          int32_t age) {
  Log("VoiceComm-SendChat");
  if (partnerId == HostValue(Host.UserId)) return false;
  if (!Ready("SendChat")) return false;
  const AnsiString hex = ChatPayload(msgId, kind, age, text);
  const AnsiString sender = SenderText();
  return RunCall("ChatSend()", "ERR#VOICECOMM_CHAT",
                 [&] { return CHAT_Send(sender.c_str(), partnerId, 0, hex.c_str(), 1, msgId); });
}

void TVoiceComm::SetMode(int32_t mode) {
  Log("VoiceComm-SetMode");
  Mode = mode;
  if (mode >= MODE_SELECT && mode <= MODE_SPEAKING) {
    Log(AnsiString("VoiceComm-SetMode [") + kModeNames[mode - 1] + "]");
    if (mode == MODE_CALLING) CallStart = vcl::GetClock().WallMs() / 1000;
  }
  if (Host.ShowMode) Host.ShowMode(mode);
  // A process may not raise its own priority unprivileged: every mode keeps the normal class.
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

bool TVoiceComm::TransferFile(int32_t partnerId, const AnsiString& userName, const WideString& path,
                              const WideString& fullName) {
  Log("VoiceComm-TransferFile");
  if (partnerId == HostValue(Host.UserId)) return false;
  if (!Ready("TransferFile")) return false;
  auto refuse = [this] {
    // Only this offer fails: the session and its other transfers and calls go on.
    Log("qzcore-FileSend() [End]-Error");
    ShowError("ERR#VOICECOMM_SENDFILE");
    return false;
  };
  // The slot is found before the offer goes, so that no offer waits on a partner's answer
  // without a window to take it.
  const int slot = FreeTransferSlot();
  if (slot < 0 || !Host.MakeTransferWindow) return refuse();
  Log("qzcore-FileSend() [Start]");
  int32_t transferId = 0;
  try {
    transferId = FILE_Send(HostValue(Host.UserId), SenderText().c_str(), partnerId, path.c_str());
  } catch (...) {
    Log("qzcore-FileSend() [Exception]");
    Initialised = false;
    return false;
  }
  // The core hands out ids from 2 on; 1 is its answer for no session (or the own id).
  if (transferId <= 1) return refuse();
  TTransferOffer offer;
  offer.TransferId = transferId;
  offer.Direction = TTransferWindow::kSending;
  offer.FileSize = static_cast<int32_t>(TTools::GetFileSize(path));
  offer.FilePath = path;
  offer.FullName = fullName;
  offer.Nick = userName;
  offer.PartnerId = partnerId;
  TTransferWindow* window = Host.MakeTransferWindow(offer);
  if (!window) {
    FILE_Stop(transferId);
    return refuse();
  }
  TransferWindows[static_cast<size_t>(slot)] = window;
  window->ShowWindow(false);
  Log("qzcore-FileSend() [End]");
  return true;
}

int TVoiceComm::FreeTransferSlot() const {
  for (int i = 0; i < kTransferSlots; ++i)
    if (!TransferWindows[static_cast<size_t>(i)]) return i;
  return -1;
}

void TVoiceComm::FreeTransferWindows() {
  for (TTransferWindow*& window : TransferWindows) {
    TTransferWindow* w = window;
    window = nullptr;
    if (w) w->Dispose();
  }
}

void TVoiceComm::EndSessionTransfers() {
  for (TTransferWindow*& slot : TransferWindows) {
    TTransferWindow* w = slot;
    if (!w) continue;
    if (w->State == TTransferWindow::kWaiting || w->State == TTransferWindow::kTransferring) w->ShowStopped();
    if (w->State == TTransferWindow::kFinished && w->OnScreen()) continue;
    slot = nullptr;
    w->Dispose();
  }
}

void TVoiceComm::AcceptTransfer(int32_t transferId, const WideString& savePath) {
  if (Loaded) FILE_Accept(transferId, savePath.c_str());
}

void TVoiceComm::DenyTransfer(int32_t transferId) {
  if (Loaded) FILE_Deny(transferId);
}

void TVoiceComm::StopTransfer(int32_t transferId) {
  if (Loaded) FILE_Stop(transferId);
}

bool TVoiceComm::StartPlayback(const WideString& path) {
  return Loaded && PLAY_StartPlayback(path.c_str()) == 0;
}

void TVoiceComm::StopPlayback() {
  if (!Loaded) return;
  if (Host.Hourglass) Host.Hourglass(true);
  PLAY_StopPlayback();
  if (Host.Hourglass) Host.Hourglass(false);
}

bool TVoiceComm::SeekPlayback(int32_t ms) { return Loaded && PLAY_SeekPlayback(ms) == 0; }

bool TVoiceComm::SkipGap(bool on) { return Loaded && PLAY_SkipGap(on ? 1 : 0) == 0; }

bool TVoiceComm::StartRecording(const WideString& path) { return Loaded && REC_Start(path.c_str(), "") == 0; }

void TVoiceComm::StopRecording() {
  if (!Loaded) return;
  if (Host.Hourglass) Host.Hourglass(true);
  REC_Stop();
  if (Host.Hourglass) Host.Hourglass(false);
}
