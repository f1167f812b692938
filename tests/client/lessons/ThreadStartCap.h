#pragma once
// A process out of threads in miniature: while the object lives, only `allowed` more threads of this
// program start; making the next one fails as the system's thread limit makes it fail (EAGAIN, which
// std::thread turns into std::system_error). ThreadStartCap.cpp puts its own pthread_create in front
// of the C library's for the whole program.

namespace threadcap {

class ThreadStartCap {
 public:
  explicit ThreadStartCap(int allowed);
  ~ThreadStartCap();
  ThreadStartCap(const ThreadStartCap&) = delete;
  ThreadStartCap& operator=(const ThreadStartCap&) = delete;
};

}  // namespace threadcap
