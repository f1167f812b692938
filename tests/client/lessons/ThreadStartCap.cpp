#include "ThreadStartCap.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace threadcap {
namespace {

std::atomic<int> startsLeft{-1};  // -1: no cap

}  // namespace

ThreadStartCap::ThreadStartCap(int allowed) { startsLeft.store(allowed); }
ThreadStartCap::~ThreadStartCap() { startsLeft.store(-1); }

}  // namespace threadcap

// Found before the C library's (and the sanitizer's, which comes next) by every thread start of
// the program, std::thread's included.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  for (int left = threadcap::startsLeft.load(); left >= 0;) {
    if (left == 0) return EAGAIN;
    if (threadcap::startsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  return next(thread, attr, start, arg);
}
