// The exported C interface of libzorvqzcore.so: a thin layer over the session, the player and
// the recorder of the static libraries. No export lets an exception out.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Callbacks.h"
#include "core/CoreHelpers.h"
#include "core/CoreLog.h"
#include "core/PLAY/Player.h"
#include "core/REC/Recorder.h"
#include "core/comm/TelManner2.h"
#include "core/zorvqzcore.h"

#define ZORVQZCORE_EXPORT __attribute__((visibility("default")))

namespace {

using qzcore::TelManner2;

// The library-wide session. An export takes its own reference and calls the session outside
// the lock, so that a callback on a session thread may call exports meanwhile.
std::mutex g_sessionMu;
std::shared_ptr<TelManner2> g_session;

std::shared_ptr<TelManner2> Session() {
  std::lock_guard<std::mutex> g(g_sessionMu);
  return g_session;
}

std::shared_ptr<TelManner2> TakeSession() {
  std::lock_guard<std::mutex> g(g_sessionMu);
  return std::move(g_session);
}

// Sessions whose reader or pinger a host's callback still held when they were closed: kept,
// never freed under that thread, until a later look finds it ended. Never destroyed at exit.
std::mutex g_heldMu;
auto* g_held = new std::vector<std::shared_ptr<TelManner2>>;

// Frees the held sessions whose threads have ended by now.
void FreeEndedHeldSessions() {
  std::vector<std::shared_ptr<TelManner2>> ended;
  {
    std::lock_guard<std::mutex> g(g_heldMu);
    for (auto it = g_held->begin(); it != g_held->end();) {
      if ((*it)->Close(0)) {
        ended.push_back(std::move(*it));
        it = g_held->erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Destroys a session on this thread: an export still running on it (from another thread or a
// callback of its own threads) finishes first, so the threads are never waited for from inside.
// A session whose reader does not end in time (a callback holds it) is held instead of freed (the
// library is linked -z nodelete, so the host's unload never unmaps the code that reader runs).
void DestroySession(std::shared_ptr<TelManner2> s) {
  FreeEndedHeldSessions();
  if (!s) return;
  while (s.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!s->Close()) {
    CORE_LOG("main::DestroySession() - a thread of the session still runs in a callback: the session is kept..");
    std::lock_guard<std::mutex> g(g_heldMu);
    g_held->push_back(std::move(s));
    return;
  }
  s.reset();
}

int32_t NoSession() {
  CORE_LOG("main#TelManRet() - failed: m_tm == NULL");
  return 1;
}

// Runs an export's body with its begin and finish lines; any exception ends in the fallback.
template <typename F>
int32_t Export(const char* name, int32_t fallback, F&& body) {
  int32_t r = fallback;
  try {
    CORE_LOG("main::%s() - begins..", name);
    r = body();
    CORE_LOG("main::%s(%d) - finishes..", name, r);
  } catch (...) {
    try {
      CORE_LOG("main::%s() - failed with an exception..", name);
    } catch (...) {
    }
  }
  return r;
}

// An export forwarded to the session; 1 without one.
template <typename F>
int32_t WithSession(const char* name, F&& body) {
  return Export(name, 1, [&]() -> int32_t {
    std::shared_ptr<TelManner2> s = Session();
    if (!s) return NoSession();
    return body(*s);
  });
}

__attribute__((constructor)) void AttachLibrary() {
  try {
    qzcore::InitCoreLog();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

ZORVQZCORE_EXPORT int32_t CORE_InitializeDLL(const char* host, int32_t port, int32_t userId, int32_t sessionId,
                                             const char* nick, const char* passwordMd5,
                                             const char16_t* dataFolder) {
  return Export("CORE_InitializeDLL", 1, [&]() -> int32_t {
    qzcore::InitCoreLog();
    if (qzcore::InsideCallback()) {
      CORE_LOG("main::CORE_InitializeDLL() - refused: it would wait for the thread that calls it..");
      return 1;
    }
    DestroySession(TakeSession());
    auto created = std::make_shared<TelManner2>(host ? host : "", port, userId, sessionId, nick ? nick : "",
                                                passwordMd5 ? passwordMd5 : "", dataFolder ? dataFolder : u"");
    const bool loggedIn = created->LoggedIn();
    std::shared_ptr<TelManner2> displaced;
    {
      std::lock_guard<std::mutex> g(g_sessionMu);
      displaced = std::move(g_session);
      g_session = std::move(created);
    }
    // Another thread's session made meanwhile gives way to this one.
    DestroySession(std::move(displaced));
    return loggedIn ? 0 : 1;
  });
}

ZORVQZCORE_EXPORT int32_t CORE_ShutDown(int32_t type) {
  return Export("CORE_ShutDown", 0, [&]() -> int32_t {
    if (qzcore::InsideCallback()) {
      // It would wait for the thread that raised the callback, or free what that thread uses.
      CORE_LOG("main::CORE_ShutDown() - refused: it would wait for the thread that calls it..");
      return 0;
    }
    if (type == 2 || type == 5) DestroySession(TakeSession());
    if (type == 2) qzcore::DestroyPlayer();
    qzcore::RaiseCallback(CB_DLLSHUTDOWN, "d", type);
    return 0;
  });
}

ZORVQZCORE_EXPORT int32_t CORE_AddCallback(int32_t slot, CoreCallback callback) {
  return Export("CORE_AddCallback", 1, [&]() -> int32_t {
    qzcore::AddCallback(slot, callback);  // a slot outside 0-7 changes nothing
    return 1;
  });
}

ZORVQZCORE_EXPORT int32_t CORE_GetVersionDLL(char* buffer, int32_t size) {
  return Export("CORE_GetVersionDLL", 0, [&]() -> int32_t {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%d.%d.%d.%d%c", 1, 4, 1, 4, 'r');
    if (!buffer || n >= size) return 0;
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return 1;
  });
}

ZORVQZCORE_EXPORT int32_t CORE_isFilenameValid(const char16_t* path) {
  return Export("CORE_isFilenameValid", 0,
                [&]() -> int32_t { return qzcore::IsFilenameValid(path ? WideString(path) : WideString()); });
}

ZORVQZCORE_EXPORT int32_t VOIP_Call(int32_t partnerId, const char* partnerName, const char* callText) {
  return WithSession("VOIP_Call", [&](TelManner2& s) {
    return s.cmdCall(partnerId, partnerName ? partnerName : "", callText ? callText : "");
  });
}

ZORVQZCORE_EXPORT int32_t VOIP_ReplyCall(int32_t callerId, int32_t accept) {
  return WithSession("VOIP_ReplyCall", [&](TelManner2& s) { return s.ReplyCall(callerId, accept); });
}

ZORVQZCORE_EXPORT int32_t VOIP_setEchotalanitas(int32_t on) {
  return WithSession("VOIP_setEchotalanitas", [&](TelManner2& s) { return s.SetEchoSuppression(on & 0xFF); });
}

ZORVQZCORE_EXPORT int32_t CHAT_Send(const char* localName, int32_t partnerId, int32_t groupId, const char* data,
                                   int32_t type, int32_t sum) {
  return WithSession("CHAT_Send", [&](TelManner2& s) {
    return s.SendChat(localName ? localName : "", partnerId, groupId, data ? data : "", type & 0xFF, sum);
  });
}

ZORVQZCORE_EXPORT int32_t FILE_Send(int32_t ownId, const char* ownText, int32_t partnerId, const char16_t* path) {
  return Export("FILE_Send", 1, [&]() -> int32_t {
    if (ownId == partnerId) return 1;
    std::shared_ptr<TelManner2> s = Session();
    if (!s) return NoSession();
    return static_cast<int32_t>(s->cmdFileSend(ownId, ownText ? ownText : "", partnerId, path ? path : u""));
  });
}

ZORVQZCORE_EXPORT int32_t FILE_Accept(int32_t fileId, const char16_t* targetPath) {
  return WithSession("FILE_Accept", [&](TelManner2& s) {
    return s.cmdFileAccept(static_cast<uint32_t>(fileId), targetPath ? targetPath : u"");
  });
}

ZORVQZCORE_EXPORT int32_t FILE_Deny(int32_t fileId) {
  return WithSession("FILE_Deny", [&](TelManner2& s) { return s.cmdFileDeny(static_cast<uint32_t>(fileId)); });
}

ZORVQZCORE_EXPORT int32_t FILE_Store(int32_t fileId) {
  return WithSession("FILE_Store", [&](TelManner2& s) { return s.cmdFileStore(static_cast<uint32_t>(fileId)); });
}

ZORVQZCORE_EXPORT int32_t FILE_Stop(int32_t fileId) {
  return WithSession("FILE_Stop", [&](TelManner2& s) { return s.cmdFileStop(static_cast<uint32_t>(fileId)); });
}

ZORVQZCORE_EXPORT int32_t PLAY_StartPlayback(const char16_t* path) {
  return Export("PLAY_StartPlayback", 1, [&] { return qzcore::PLAY_StartPlayback(path ? path : u""); });
}

ZORVQZCORE_EXPORT int32_t PLAY_StopPlayback(void) {
  return Export("PLAY_StopPlayback", 0, [] { return qzcore::PLAY_StopPlayback(); });
}

ZORVQZCORE_EXPORT int32_t PLAY_SeekPlayback(int32_t positionMs) {
  return Export("PLAY_SeekPlayback", 0, [&] { return qzcore::PLAY_SeekPlayback(positionMs); });
}

ZORVQZCORE_EXPORT int32_t PLAY_SelectPlayside(int32_t sideMask) {
  return Export("PLAY_SelectPlayside", 0, [&] { return qzcore::PLAY_SelectPlayside(sideMask); });
}

ZORVQZCORE_EXPORT int32_t PLAY_SkipGap(int32_t on) {
  return Export("PLAY_SkipGap", 0, [&] { return qzcore::PLAY_SkipGap(on & 0xFF); });
}

ZORVQZCORE_EXPORT int32_t REC_Start(const char16_t* path, const char* comment) {
  return Export("REC_Start", 0, [&] { return qzcore::REC_Start(path ? path : u"", comment); });
}

ZORVQZCORE_EXPORT int32_t REC_Stop(void) {
  return Export("REC_Stop", 0, [] { return qzcore::REC_Stop(); });
}

}  // extern "C"
