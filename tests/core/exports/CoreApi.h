#pragma once
// libzorvqzcore.so loaded as its host loads it: dlopen, then every export bound by its plain name.
// Shared by the tests and the driver program, so it uses no test framework.
#include <dlfcn.h>

#include <string>

#include "core/zorvqzcore.h"

namespace coreapi {

#define ZORVQZCORE_EXPORTS(X)                                                                             \
  X(CORE_InitializeDLL) X(CORE_ShutDown) X(CORE_AddCallback) X(CORE_GetVersionDLL) X(CORE_isFilenameValid) \
  X(VOIP_Call) X(VOIP_ReplyCall) X(VOIP_setEchotalanitas) X(CHAT_Send) X(FILE_Send) X(FILE_Accept)        \
  X(FILE_Deny) X(FILE_Store) X(FILE_Stop) X(PLAY_StartPlayback) X(PLAY_StopPlayback) X(PLAY_SeekPlayback) \
  X(PLAY_SelectPlayside) X(PLAY_SkipGap) X(REC_Start) X(REC_Stop)

struct Api {
#define ZORVQZCORE_MEMBER(name) decltype(&::name) name = nullptr;
  ZORVQZCORE_EXPORTS(ZORVQZCORE_MEMBER)
#undef ZORVQZCORE_MEMBER
  void* handle = nullptr;

  // Loads the file and binds every export; the first failure as text, empty on success.
  std::string Load(const std::string& path) {
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return ::dlerror();
#define ZORVQZCORE_BIND(name)                                             \
  name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));     \
  if (!name) return "missing export " #name;
    ZORVQZCORE_EXPORTS(ZORVQZCORE_BIND)
#undef ZORVQZCORE_BIND
    return std::string();
  }

  void Close() {
    if (handle) ::dlclose(handle);
    handle = nullptr;
  }
};

}  // namespace coreapi
