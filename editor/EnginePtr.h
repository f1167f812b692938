#pragma once
// EnginePtr: how a sound engine (qzSoundCard or a class derived from it) is owned. Its loop calls
// the hooks through the object's virtual table, which each destructor rewrites, so the deleter
// ends the loop (Teardown) before any destructor of the object begins.
#include <memory>
#include <utility>

namespace wavesmith {

class qzSoundCard;

struct EngineDeleter {
  void operator()(qzSoundCard* engine) const;
};

template <class T>
using EnginePtr = std::unique_ptr<T, EngineDeleter>;

template <class T, class... Args>
EnginePtr<T> MakeEngine(Args&&... args) {
  return EnginePtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace wavesmith
