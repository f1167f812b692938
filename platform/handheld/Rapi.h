#pragma once
// The handheld remote API as the program calls it: the 22 entry points it binds by name, their
// argument shapes and the constants it passes. Written from what the program uses of the API;
// handles and keys are pointer-sized, strings UTF-16.
#include <cstdint>

namespace rapi {

using DWORD = uint32_t;
using LONG = int32_t;
using HRESULT = int32_t;
using BOOL = int32_t;
using WCHAR = char16_t;
using HANDLE = void*;
using HKEY = void*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr LONG ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_CONNECTED = 2250;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_STORAGE_CARD = 0x100;

constexpr DWORD REG_SZ = 1;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD KEY_READ = 0x20019;

constexpr int MAX_PATH = 260;

// The init record; the program sets cbSize to 12, the size of the record on the device's side.
struct RAPIINIT {
  DWORD cbSize;
  HANDLE heRapiInit;  // signalled when the connection attempt has ended; a Linux eventfd here
  HRESULT hrRapiInit;
};
constexpr DWORD kRapiInitSize = 12;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct CE_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

struct ULARGE_INTEGER {
  uint64_t QuadPart;
};

// The entry points, in the order the binding resolves them.
using PCeRapiInit = HRESULT (*)();
using PCeRapiInitEx = HRESULT (*)(RAPIINIT* init);
using PCeRapiUninit = HRESULT (*)();
using PCeGetLastError = DWORD (*)();
using PCeCreateFile = HANDLE (*)(const WCHAR* name, DWORD access, DWORD share, void* security, DWORD disposition,
                                 DWORD attributes, HANDLE templateFile);
using PCeCloseHandle = BOOL (*)(HANDLE h);
using PCeWriteFile = BOOL (*)(HANDLE h, const void* data, DWORD count, DWORD* written, void* overlapped);
using PCeReadFile = BOOL (*)(HANDLE h, void* data, DWORD count, DWORD* read, void* overlapped);
using PCeCreateProcess = BOOL (*)(const WCHAR* application, const WCHAR* commandLine, void* processSecurity,
                                  void* threadSecurity, BOOL inheritHandles, DWORD flags, void* environment,
                                  WCHAR* currentDirectory, void* startupInfo, PROCESS_INFORMATION* info);
using PCeGetTempPath = DWORD (*)(DWORD length, WCHAR* buffer);
using PCeCreateDirectory = BOOL (*)(const WCHAR* path, void* security);
using PCeDeleteFile = BOOL (*)(const WCHAR* path);
using PCeFindFirstFile = HANDLE (*)(const WCHAR* pattern, CE_FIND_DATA* data);
using PCeFindNextFile = BOOL (*)(HANDLE h, CE_FIND_DATA* data);
using PCeFindClose = BOOL (*)(HANDLE h);
using PCeGetDiskFreeSpaceEx = BOOL (*)(const WCHAR* folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                                       ULARGE_INTEGER* totalFree);
using PCeRegOpenKeyEx = LONG (*)(HKEY key, const WCHAR* subKey, DWORD options, DWORD access, HKEY* result);
using PCeRegCreateKeyEx = LONG (*)(HKEY key, const WCHAR* subKey, DWORD reserved, WCHAR* keyClass, DWORD options,
                                   DWORD access, void* security, HKEY* result, DWORD* disposition);
using PCeRegCloseKey = LONG (*)(HKEY key);
using PCeRegQueryValueEx = LONG (*)(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, uint8_t* data,
                                    DWORD* dataSize);
using PCeRegSetValueEx = LONG (*)(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const uint8_t* data,
                                  DWORD dataSize);
using PCeRegEnumValue = LONG (*)(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                                 uint8_t* data, DWORD* dataSize);

// The name under which the device's time is asked of the program that loaded the stand-in
// library (milliseconds of the program's clock); without it the device keeps real time.
constexpr const char* kDeviceClockSymbol = "ZorvHandheldClockMs";
// The variable that names the stand-in device's root folder.
constexpr const char* kRootVariable = "ZORV_HANDHELD_ROOT";

}  // namespace rapi
