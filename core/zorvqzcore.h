#pragma once
/* The binding contract of libzorvqzcore.so: the callback parameter list, the callback slots, the
 * event codes and the exported functions, as the host binds them (dlsym by these plain names).
 *
 * Every callback gets a parameter list that the library builds for that one call and frees when
 * the callback returns: the host copies what it keeps. Callbacks run on the library's threads. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One named value. Integers are held in the pointer-sized value itself; strings are the
 * library's own copies. */
typedef enum CoreParamType {
  CPT_WIDESTRING = 0, /* char16_t*, UTF-16, zero-terminated */
  CPT_STRING = 1,     /* char*, 8-bit, zero-terminated */
  CPT_INTEGER = 2,
  CPT_NOTSET = 3
} CoreParamType;

typedef struct CoreParam {
  int32_t type; /* CoreParamType */
  intptr_t value;
  char name[64];
  struct CoreParam* next;
} CoreParam;

typedef struct CoreParamList {
  CoreParam* first;
  int32_t count;
} CoreParamList;

typedef int32_t (*CoreCallback)(CoreParamList* params);

/* Callback slots (CORE_AddCallback). */
enum {
  CB_INFO = 0,
  CB_TELMAN = 1,
  CB_RING = 2,
  CB_TRANSFER = 3,
  CB_CHAT = 4,
  CB_PLAYINFO = 5,
  CB_PROGRESS = 6,
  CB_DLLSHUTDOWN = 7,
  CB_SLOT_COUNT = 8
};

/* CB_INFO ids. CB_INFO_SHUTDOWN belongs to the host; the library never raises it. */
enum { CB_INFO_SHUTDOWN = 2, CB_INFO_COMM_START = 3, CB_INFO_COMM_END = 4 };

/* CB_TELMAN ids. CB_TELMAN_CONNECTFAIL belongs to the host; the library never raises it. */
enum {
  CB_TELMAN_CALL_FORACCEPTED = 31,
  CB_TELMAN_CALL_FORREJECTED = 32,
  CB_TELMAN_CALL_INTERROR = 33,
  CB_TELMAN_CALL_BUSY = 34,
  CB_TELMAN_CALL_OWNBUSY = 35,
  CB_TELMAN_CALL_OFFLINE = 36,
  CB_TELMAN_CALL_END = 37,
  CB_TELMAN_CALL_STOPPED = 38,
  CB_TELMAN_TIMEOUT = 39,
  CB_TELMAN_DISCONNECTED = 40,
  CB_TELMAN_CONNECTFAIL = 41,
  CB_TELMAN_SHUTDOWN = 42,
  CB_TELMAN_PONG = 43,
  CB_TELMAN_DURR = 44,
  CB_TELMAN_PINGTIMEOUT = 45,
  CB_TELMAN_LOGINOK = 46,
  CB_TELMAN_LOGINNOTOK = 47,
  CB_TELMAN_INCOMPLETE = 48,
  CB_TELMAN_CMD2ZORV = 49,
  CB_TELMAN_SORRY = 81
};

/* CB_TRANSFER types (the "type" parameter). Type 1 is never raised. */
enum {
  CB_FILE_SEND = 0,
  CB_FILE_USER_DENY = 2,
  CB_FILE_ACCEPT = 3,
  CB_FILE_END_SUCCESS = 4,
  CB_FILE_END_ERROR = 5,
  CB_FILE_PROGRESS = 6,
  CB_FILE_ERROR = 7,
  CB_FILE_RECEIVED = 8,
  CB_FILE_STOPPED = 9
};
/* errnum of CB_FILE_ERROR: no such transfer; the relay connection failed. */
enum { CB_FILE_ERR_NOTRANSFER = 25, CB_FILE_ERR_RELAY = 26 };

/* CB_CHAT types, and the responses the host returns for an incoming message. */
enum { CB_CHAT_MESSAGE = 0, CB_CHAT_RESPONSE = 1 };
enum { CRV_ERROR = 10, CRV_RECEIVED = 11, CRV_STORED = 13 };

/* CB_PLAYINFO ids and the errnum values of id 2. */
enum { CB_PLAY_STARTED = 0, CB_PLAY_FINISHED = 1, CB_PLAY_ERROR = 2, CB_PLAY_ZOV = 3, CB_PLAY_ZOA = 4 };
enum { CB_PLAY_ERR_SYSTEM = 0, CB_PLAY_ERR_FORMAT = 16000, CB_PLAY_ERR_NOTAPPLICABLE = 16001, CB_PLAY_ERR_NOTPLAYING = 16002 };

/* The exports. Results are 0 for success unless noted; wide texts are UTF-16. */
int32_t CORE_InitializeDLL(const char* host, int32_t port, int32_t userId, int32_t sessionId, const char* nick,
                           const char* passwordMd5, const char16_t* dataFolder);
int32_t CORE_ShutDown(int32_t type);
int32_t CORE_AddCallback(int32_t slot, CoreCallback callback);
int32_t CORE_GetVersionDLL(char* buffer, int32_t size);
int32_t CORE_isFilenameValid(const char16_t* path);
int32_t VOIP_Call(int32_t partnerId, const char* partnerName, const char* callText);
int32_t VOIP_ReplyCall(int32_t callerId, int32_t accept);
int32_t VOIP_setEchotalanitas(int32_t on);
int32_t CHAT_Send(const char* localName, int32_t partnerId, int32_t groupId, const char* data, int32_t type,
                  int32_t sum);
int32_t FILE_Send(int32_t ownId, const char* ownText, int32_t partnerId, const char16_t* path);
int32_t FILE_Accept(int32_t fileId, const char16_t* targetPath);
int32_t FILE_Deny(int32_t fileId);
int32_t FILE_Store(int32_t fileId);
int32_t FILE_Stop(int32_t fileId);
int32_t PLAY_StartPlayback(const char16_t* path);
int32_t PLAY_StopPlayback(void);
int32_t PLAY_SeekPlayback(int32_t positionMs);
int32_t PLAY_SelectPlayside(int32_t sideMask);
int32_t PLAY_SkipGap(int32_t on);
int32_t REC_Start(const char16_t* path, const char* comment);
int32_t REC_Stop(void);

#ifdef __cplusplus
}
#endif
