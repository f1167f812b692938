#pragma once
// The program's built-in WAVE sounds, played by name and synchronously.
#include <string_view>

namespace media {

// The sound's WAVE file compiled into the program; empty for a name it does not hold.
std::string_view BuiltinSound(std::string_view name);
// The short sound played for a name without a built-in sound: a 150 ms tone, PCM mono 16 kHz.
std::string_view DefaultSound();
// Plays the named built-in sound (or the default sound) on a device of its own and returns when
// it has played. False when the name was unknown (the default sound played) or no device opened.
bool PlaySound(std::string_view name);

}  // namespace media
