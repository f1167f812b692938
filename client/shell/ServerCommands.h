#pragma once
// The texts of the server commands that the communication server relays to the main window: their
// tags, the value between "<value>" and "</value>", and the lesson ids a value names.
#include <cstdint>

#include "platform/vcl/Strings.h"

namespace shell {

inline constexpr const char* kTagCreateLesson = "<param>createlesson</param>";
inline constexpr const char* kTagGetLesson = "<param>getlesson</param>";
inline constexpr const char* kTagModifyLesson = "<param>modifylesson</param>";
inline constexpr const char* kTagWavesmith = "<param>wavesmith</param>";
// A getlesson value names at most this many ids; later ones are dropped.
inline constexpr int kMaxCommandLessonIds = 1024;

// The text without any carriage return or line feed.
AnsiString StripLineBreaks(const AnsiString& text);
// The text between the first "<value>" and the first "</value>"; empty unless both are there in
// that order.
AnsiString CommandValue(const AnsiString& text);
// A piece of a value as a signed 64-bit decimal; 0 when it is not one.
int64_t CommandNumber(const AnsiString& piece);
// The ids of a getlesson value ("12|0|x|34" gives "12,34"): split at "|", zeros dropped.
AnsiString CommandLessonIdList(const AnsiString& value);
// The lesson id of a modifylesson value: the number before its first "|".
int64_t CommandLessonId(const AnsiString& value);

}  // namespace shell
