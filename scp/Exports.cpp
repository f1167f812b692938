// The exported C interface: a thin layer over the one Library of the process.
#include <fstream>
#include <sstream>

#include "scp/Library.h"
#include "scp/qz/SCPLog.h"
#include "scp/zorvscp.h"

// Keeps the exports visible even when the library is built with hidden default visibility.
#define ZORVSCP_EXPORT __attribute__((visibility("default")))

namespace {

// ZORVSCP_HOST is copied as given. ZORVSCP_CERTIFICATE names a file that is read whole, in binary,
// into certificatePem; an unreadable file leaves the field as Settings set it.
zorvscp::Settings SettingsFromEnvironment() {
  zorvscp::Settings s;
  if (const char* host = std::getenv("ZORVSCP_HOST")) s.host = host;
  if (const char* path = std::getenv("ZORVSCP_CERTIFICATE")) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      s.certificatePem = text.str();
    }
  }
  return s;
}

// Lives as long as the process: the keeper and late socket threads may still use it at exit.
zorvscp::Library& Lib() {
  // Passes the function itself, not its result, so Library decides when the environment is read.
  // The function-local static is built once on first use, even across threads, and never deleted,
  // so no destructor runs at exit.
  static auto* lib = new std::shared_ptr<zorvscp::Library>(zorvscp::Library::Create(SettingsFromEnvironment));
  return **lib;
}

}  // namespace

extern "C" {

// dataFolder is UTF-16; the result pointer and length are passed through unchanged.
ZORVSCP_EXPORT int32_t Initialize(const char16_t* dataFolder, const char* user, const char* password, char** retval,
                                  int32_t* retlen) {
  return Lib().Initialize(dataFolder, user, password, retval, retlen);
}

ZORVSCP_EXPORT int32_t Initialize_MD5(const char16_t* dataFolder, const char* user, const char* md5Hex,
                                      char** retval, int32_t* retlen) {
  return Lib().Initialize_MD5(dataFolder, user, md5Hex, retval, retlen);
}

ZORVSCP_EXPORT int32_t ReInitialize(char** retval, int32_t* retlen) { return Lib().ReInitialize(retval, retlen); }

// Shutdown returns nothing, so any exception from Library is swallowed here instead of crossing
// the C boundary.
ZORVSCP_EXPORT void Shutdown(void) {
  try {
    Lib().Shutdown();
  } catch (...) {
  }
}

ZORVSCP_EXPORT int32_t Verify(const char* text, char** retval, int32_t* retlen) {
  return Lib().Verify(text, retval, retlen);
}

ZORVSCP_EXPORT int32_t GetLoginTicket(char** retval, int32_t* retlen) { return Lib().GetLoginTicket(retval, retlen); }

ZORVSCP_EXPORT int32_t GetNormalTicket(char** retval, int32_t* retlen) {
  return Lib().GetNormalTicket(retval, retlen);
}

ZORVSCP_EXPORT int32_t GetDataTicket(char** retval, int32_t* retlen) { return Lib().GetDataTicket(retval, retlen); }

ZORVSCP_EXPORT int32_t GetServerVersion(char** retval, int32_t* retlen) {
  return Lib().GetServerVersion(retval, retlen);
}

ZORVSCP_EXPORT int32_t GetTestList(char** retval, int32_t* retlen) { return Lib().GetTestList(retval, retlen); }

ZORVSCP_EXPORT int32_t GetTest(int32_t testId, char** retval, int32_t* retlen) {
  return Lib().GetTest(testId, retval, retlen);
}

ZORVSCP_EXPORT int32_t GetExercise(int32_t exerciseId, char** retval, int32_t* retlen) {
  return Lib().GetExercise(exerciseId, retval, retlen);
}

ZORVSCP_EXPORT int32_t GetRedoWrong(int32_t testId, char** retval, int32_t* retlen) {
  return Lib().GetRedoWrong(testId, retval, retlen);
}

// The length is explicit, so answer may contain zero bytes.
ZORVSCP_EXPORT int32_t SendAnswer(const char* answer, int32_t length, char** retval, int32_t* retlen) {
  return Lib().SendAnswer(answer, length, retval, retlen);
}

ZORVSCP_EXPORT int32_t PushMedia(const char* path, const char* comment, char** retval, int32_t* retlen) {
  return Lib().PushMedia(path, comment, retval, retlen);
}

ZORVSCP_EXPORT int32_t GetBinaryData(const char* kind, int32_t id, char** retval, int32_t* retlen) {
  return Lib().GetBinaryData(kind, id, retval, retlen);
}

ZORVSCP_EXPORT int32_t GetBinaryDataByMediaID(int32_t mediaId, char** retval, int32_t* retlen) {
  return Lib().GetBinaryDataByMediaID(mediaId, retval, retlen);
}

ZORVSCP_EXPORT int32_t AttachUser(const char* portalUser, const char* portalPassword, char** retval,
                                  int32_t* retlen) {
  return Lib().AttachUser(portalUser, portalPassword, retval, retlen);
}

ZORVSCP_EXPORT int32_t MergeUser(const char* regTicket, const char* portalUser, const char* portalPassword,
                                 char** retval, int32_t* retlen) {
  return Lib().MergeUser(regTicket, portalUser, portalPassword, retval, retlen);
}

// Also takes an explicit length rather than relying on a terminating zero.
ZORVSCP_EXPORT int32_t SendDebugLog(const char* text, int32_t length, char** retval, int32_t* retlen) {
  return Lib().SendDebugLog(text, length, retval, retlen);
}

ZORVSCP_EXPORT int32_t Proc_CMD2ZORV(const char* text, char** retval, int32_t* retlen) {
  return Lib().Proc_CMD2ZORV(text, retval, retlen);
}

ZORVSCP_EXPORT int32_t DecryptMessage(const char* text, char** retval, int32_t* retlen) {
  return Lib().DecryptMessage(text, retval, retlen);
}

// Static: does not go through Lib(), so it neither creates the Library nor reads the environment.
ZORVSCP_EXPORT int32_t Base64_Encode(const char* bytes, int32_t length, char** retval, int32_t* retlen) {
  return zorvscp::Library::Base64_Encode(bytes, length, retval, retlen);
}

// As with encoding, no Library instance is needed.
ZORVSCP_EXPORT int32_t Base64_Decode(const char* text, int32_t length, char** retval, int32_t* retlen) {
  return zorvscp::Library::Base64_Decode(text, length, retval, retlen);
}

// Also static, so releasing a buffer never creates the Library.
ZORVSCP_EXPORT int32_t FreeMem(char* buffer) { return zorvscp::Library::FreeMem(buffer); }

}  // extern "C"
