/*
 * Holds one process-wide meddler; Meddle runs a copy of it behind a flag that blocks nested runs,
 * and ScopedMeddler swaps it in for a scope.
 */
#include "platform/vcl/Meddler.h"

#include <utility>

namespace vcl::testhooks {

namespace {
Meddler& CurrentMeddler() {
  static Meddler m;
  return m;
}
bool meddling = false;
}  // namespace

void SetMeddler(Meddler meddler) { CurrentMeddler() = std::move(meddler); }

void Meddle(const char* where) {
  if (meddling || !CurrentMeddler()) return;
  // A copy: the action may set another meddler.
  const Meddler action = CurrentMeddler();
  meddling = true;
  struct Reset {
    // Clears the flag even if the action throws.
    ~Reset() { meddling = false; }
  } reset;
  action(where);
}

ScopedMeddler::ScopedMeddler(Meddler meddler) : before_(std::move(CurrentMeddler())) {
  CurrentMeddler() = std::move(meddler);
}

ScopedMeddler::~ScopedMeddler() { CurrentMeddler() = std::move(before_); }

}  // namespace vcl::testhooks
