#pragma once
// What the window part needs of the application's message loop, in one place.
#include <functional>

namespace vcl {

class TCustomForm;

namespace uiloop {

// Waits for the next message and handles it (one turn of the modal loop).
void HandleMessage();
// Handles every message that is waiting, without blocking.
void ProcessMessages();
bool Terminated();
void Terminate();
// Runs fn later on the user-interface thread, after the messages already waiting.
void Post(std::function<void()> fn);

}  // namespace uiloop

}  // namespace vcl
