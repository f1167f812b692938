#pragma once
// libzorvscp.so loaded as its users load it: dlopen, then every export bound by name.
// Each test loads its own copy of the file, so that every test gets a library with fresh
// process-wide state (one login per loaded library).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "scp/zorvscp.h"

namespace scptest {

// What an export handed back: its code, and the text when it wrote one.
struct Result {
  int32_t code = -1;
  bool hasText = false;
  std::string text;
};

#define ZORVSCP_EXPORTS(X)                                                                                  \
  X(Initialize) X(Initialize_MD5) X(ReInitialize) X(Shutdown) X(Verify) X(GetLoginTicket) X(GetNormalTicket) \
  X(GetDataTicket) X(GetServerVersion) X(GetTestList) X(GetTest) X(GetExercise) X(GetRedoWrong) X(SendAnswer) \
  X(PushMedia) X(GetBinaryData) X(GetBinaryDataByMediaID) X(AttachUser) X(MergeUser) X(SendDebugLog)        \
  X(Proc_CMD2ZORV) X(DecryptMessage) X(Base64_Encode) X(Base64_Decode) X(FreeMem)

struct Api {
#define ZORVSCP_MEMBER(name) decltype(&::name) name = nullptr;
  ZORVSCP_EXPORTS(ZORVSCP_MEMBER)
#undef ZORVSCP_MEMBER
  void* handle = nullptr;

  // Copies the built library into folder and loads the copy. Fails the test on any missing name.
  void Load(const std::filesystem::path& folder) {
    std::filesystem::path copy = folder / "libzorvscp.so";
    std::filesystem::copy_file(ZORVSCP_LIBRARY, copy, std::filesystem::copy_options::overwrite_existing);
    handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
#define ZORVSCP_BIND(name)                                                   \
  name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));        \
  ASSERT_NE(name, nullptr) << "missing export " #name;
    ZORVSCP_EXPORTS(ZORVSCP_BIND)
#undef ZORVSCP_BIND
  }

  void Close() {
    if (handle) ::dlclose(handle);
    handle = nullptr;
  }

  // Runs an export with its two result arguments; copies the text and gives the buffer back.
  template <typename F, typename... A>
  Result Call(F f, A... args) {
    char* p = nullptr;
    int32_t len = -1;
    Result r;
    r.code = f(args..., &p, &len);
    if (p) {
      r.hasText = true;
      r.text.assign(p, static_cast<size_t>(len));
      EXPECT_EQ(FreeMem(p), 0);
    }
    return r;
  }
};

}  // namespace scptest
