#pragma once
// The spelling of a word: one built-in letter sound after another, with a pause that follows the
// caller's speed value while it runs. One short-lived thread per word.
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

class TThreadPlaySpelling : public vcl::TThread {
 public:
  // speed: the page's speed control (1..6), read before every pause; null pauses never.
  TThreadPlaySpelling(bool createSuspended, const int* speed, const AnsiString& text);
  ~TThreadPlaySpelling() override;

  // The pause after a letter at a speed: 1 → 2000 ms … 6 → 0 ms; other values none.
  static uint32_t PauseMs(int speed);

 protected:
  void Execute() override;

 private:
  const int* speed_;
  AnsiString text_;
};
