#pragma once
// The library's player: at most one PlayModule, made by PLAY_StartPlayback and destroyed by
// PLAY_StopPlayback, the next PLAY_StartPlayback or the library's shutdown. The export layer
// calls these behind its exports of the same names. A call that would stop the player from its
// own output thread (a CB_PLAYINFO or CB_PROGRESS callback) is refused with a log line, since the
// stop waits for that thread; a start refused so answers 1, the other refusals 0.
#include <cstdint>

namespace qzcore {

int32_t PLAY_StartPlayback(const char16_t* path);
int32_t PLAY_StopPlayback();
int32_t PLAY_SeekPlayback(int32_t positionMs);
int32_t PLAY_SelectPlayside(int32_t sideMask);
int32_t PLAY_SkipGap(int32_t on);
// CORE_ShutDown(2): destroys the player. False when refused (called on the output thread).
bool DestroyPlayer();

}  // namespace qzcore
