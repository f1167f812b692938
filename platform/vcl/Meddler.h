#pragma once
// Tests: an action run inside the waits that turn the message loop (TestHooks.h has the rest of
// the hooks). Here, without Qt, so that the gateway's wait can call it too.
#include <functional>

namespace vcl::testhooks {

// The meddler: an action run inside every wait that runs the window's messages, as a balloon
// click, an incoming call or a timer could run there: each modal window (once, before its
// answer), each file or font dialog, and each gateway wait. A test's stand-in for such a wait
// (a question or message box it answers itself) calls Meddle too. The action gets the kind of
// wait ("modal", "dialog", "gateway" or the stand-in's word); it does not run again inside
// itself. Null ends it.
using Meddler = std::function<void(const char* where)>;
void SetMeddler(Meddler meddler);
void Meddle(const char* where);
// A meddler for a scope; the one before comes back at its end.
class ScopedMeddler {
 public:
  explicit ScopedMeddler(Meddler meddler);
  ~ScopedMeddler();
  ScopedMeddler(const ScopedMeddler&) = delete;
  ScopedMeddler& operator=(const ScopedMeddler&) = delete;

 private:
  Meddler before_;
};

}  // namespace vcl::testhooks
