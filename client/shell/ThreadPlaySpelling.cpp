#include "client/shell/ThreadPlaySpelling.h"

#include <atomic>

#include "platform/media/Sounds.h"
#include "platform/vcl/Clock.h"

TThreadPlaySpelling::TThreadPlaySpelling(bool createSuspended, const int* speed, const AnsiString& text)
    : speed_(speed), text_(text) {
  if (!createSuspended) Start();
}

TThreadPlaySpelling::~TThreadPlaySpelling() {
  // Execute reads the fields of this class: it must have ended before they go.
  if (!Finished()) {
    Terminate();
    if (!FreeOnTerminate()) WaitFor();
  }
}

uint32_t TThreadPlaySpelling::PauseMs(int speed) {
  switch (speed) {
    case 1: return 2000;
    case 2: return 1500;
    case 3: return 1000;
    case 4: return 500;
    case 5: return 250;
    default: return 0;
  }
}

void TThreadPlaySpelling::Execute() {
  for (size_t i = 0; i < text_.size() && !Terminated(); ++i) {
    // A character without a sound of its own (a blank, a digit) plays the default sound.
    media::PlaySound("SOUND" + vcl::AnsiUpperCase(text_.substr(i, 1)));
    // The user-interface thread writes the value meanwhile; a stale read delays a change by one letter.
    const int speed = speed_ ? std::atomic_ref<int>(*const_cast<int*>(speed_)).load(std::memory_order_relaxed) : 0;
    if (const uint32_t ms = PauseMs(speed)) Sleep(ms);
  }
}
