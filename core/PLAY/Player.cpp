#include "core/PLAY/Player.h"

#include <memory>
#include <mutex>

#include "core/CoreLog.h"
#include "core/PLAY/PlayModule.h"

namespace qzcore {

namespace {

// The slot's lock is held to look at or swap the pointer, for the steering calls and for a
// start; a stop runs outside it, so a callback on the output thread may still steer meanwhile.
// It is recursive because a start raises CB_PLAYINFO 3 or 4 on the caller's thread, whose
// callback may steer the new player.
std::recursive_mutex g_playerMu;
std::unique_ptr<PlayModule> g_player;
// Set while this thread runs a start: a callback raised by it must not replace the player
// under that start.
thread_local bool t_starting = false;

// Takes the player out of the slot unless the caller is its output thread or its start.
bool TakePlayer(std::unique_ptr<PlayModule>* out, const char* caller) {
  std::lock_guard<std::recursive_mutex> g(g_playerMu);
  if (t_starting || (g_player && g_player->OnOutputThread())) {
    CORE_LOG("%s - refused: it would wait for the thread that calls it..", caller);
    return false;
  }
  *out = std::move(g_player);
  return true;
}

}  // namespace

int32_t PLAY_StartPlayback(const char16_t* path) {
  InitCoreLog();
  std::unique_ptr<PlayModule> old;
  // No player can be made here: the host hears of it by the result, as no event follows.
  if (!TakePlayer(&old, "main::PLAY_StartPlayback()")) return 1;
  if (old) {
    CORE_LOG("main::PLAY_StartPlayback() - Stopping currently played file..");
    old.reset();
  }
  auto player = std::make_unique<PlayModule>();
  PlayModule* p = player.get();
  // A player another thread started meanwhile is displaced and stopped after the lock is let go.
  std::unique_ptr<PlayModule> displaced;
  {
    std::lock_guard<std::recursive_mutex> g(g_playerMu);
    displaced = std::move(g_player);
    g_player = std::move(player);
    // Start under the lock: a second start from another thread waits for this one.
    t_starting = true;
    p->Start(path);
    t_starting = false;
  }
  return 0;
}

int32_t PLAY_StopPlayback() {
  DestroyPlayer();
  return 0;
}

bool DestroyPlayer() {
  std::unique_ptr<PlayModule> old;
  if (!TakePlayer(&old, "main::PLAY_StopPlayback()")) return false;
  old.reset();
  return true;
}

int32_t PLAY_SeekPlayback(int32_t positionMs) {
  std::lock_guard<std::recursive_mutex> g(g_playerMu);
  if (g_player) g_player->Seek(positionMs);
  return 0;
}

int32_t PLAY_SelectPlayside(int32_t sideMask) {
  std::lock_guard<std::recursive_mutex> g(g_playerMu);
  if (g_player) g_player->SelectPlayside(sideMask);
  return 0;
}

int32_t PLAY_SkipGap(int32_t on) {
  std::lock_guard<std::recursive_mutex> g(g_playerMu);
  if (g_player) g_player->SkipGap(on);
  return 0;
}

}  // namespace qzcore
