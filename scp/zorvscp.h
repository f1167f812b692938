#pragma once
// The exports of libzorvscp.so, as its users bind them (dlsym by these plain names).
//
// Every export but Shutdown returns 0 for success or a result code. A text result is handed
// over in a buffer the library allocates: *retval gets its address and *retlen its length (the
// text is not zero-terminated, except for Proc_CMD2ZORV, whose length counts the zero byte).
// Neither is touched when the export produces no text. Give every buffer back with FreeMem.
//
// Settings, read by each login call that starts a new login:
//   ZORVSCP_HOST         the server-command host, "name" or "name:port" (port 80 otherwise)
//   ZORVSCP_CERTIFICATE  path of the server's certificate (PEM); the login encrypts to its key
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t Initialize(const char16_t* dataFolder, const char* user, const char* password, char** retval,
                   int32_t* retlen);
int32_t Initialize_MD5(const char16_t* dataFolder, const char* user, const char* md5Hex, char** retval,
                       int32_t* retlen);
int32_t ReInitialize(char** retval, int32_t* retlen);
void Shutdown(void);
int32_t Verify(const char* text, char** retval, int32_t* retlen);
int32_t GetLoginTicket(char** retval, int32_t* retlen);
int32_t GetNormalTicket(char** retval, int32_t* retlen);
int32_t GetDataTicket(char** retval, int32_t* retlen);
int32_t GetServerVersion(char** retval, int32_t* retlen);
int32_t GetTestList(char** retval, int32_t* retlen);
int32_t GetTest(int32_t testId, char** retval, int32_t* retlen);
int32_t GetExercise(int32_t exerciseId, char** retval, int32_t* retlen);
int32_t GetRedoWrong(int32_t testId, char** retval, int32_t* retlen);
int32_t SendAnswer(const char* answer, int32_t length, char** retval, int32_t* retlen);
int32_t PushMedia(const char* path, const char* comment, char** retval, int32_t* retlen);
int32_t GetBinaryData(const char* kind, int32_t id, char** retval, int32_t* retlen);
int32_t GetBinaryDataByMediaID(int32_t mediaId, char** retval, int32_t* retlen);
int32_t AttachUser(const char* portalUser, const char* portalPassword, char** retval, int32_t* retlen);
int32_t MergeUser(const char* regTicket, const char* portalUser, const char* portalPassword, char** retval,
                  int32_t* retlen);
int32_t SendDebugLog(const char* text, int32_t length, char** retval, int32_t* retlen);
int32_t Proc_CMD2ZORV(const char* text, char** retval, int32_t* retlen);
int32_t DecryptMessage(const char* text, char** retval, int32_t* retlen);
int32_t Base64_Encode(const char* bytes, int32_t length, char** retval, int32_t* retlen);
int32_t Base64_Decode(const char* text, int32_t length, char** retval, int32_t* retlen);
int32_t FreeMem(char* buffer);

#ifdef __cplusplus
}
#endif
