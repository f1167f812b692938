/*
 * Drives a connected handheld through a device-connection library loaded at run time. LoadDll
 * opens the library and binds the Ce* entry points. Init then starts the connection and waits for
 * its ready event. The remaining methods copy files, start a device program, read and write
 * registry values, and look up files and folders. module_ is the shared gate: each call into the
 * library is preceded by a check of it, either in the method itself or in its caller. FreeDll,
 * which the destructor also runs, closes the library and nulls every entry point.
 */
#include "client/export/handheld/RapiTools.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "client/controls/FrameProgress.h"
#include "client/foundation/FileSystem.h"
#include "platform/vcl/Clock.h"
#include "platform/win/Folders.h"

using namespace rapi;

// The stand-in device asks the program for its time under this name, so that the device's
// installer runs on the program's (in tests virtual) clock.
extern "C" __attribute__((visibility("default"))) uint64_t ZorvHandheldClockMs() { return vcl::GetClock().TickMs(); }

namespace {

// Registry string buffer size in bytes, which is 512 UTF-16 units.
constexpr DWORD kValueBufferBytes = 1024;
// Value-name buffer size in UTF-16 units.
constexpr DWORD kNameBufferChars = 128;

// HRESULT success codes are non-negative, and failures have the sign bit set.
bool Succeeded(HRESULT hr) { return hr >= 0; }

}  // namespace

TRapiTools::TRapiTools() = default;

TRapiTools::~TRapiTools() { FreeDll(); }

// Loads LibraryFile when it is set, otherwise kLibraryName in the program folder. RTLD_NOW
// resolves the library's own symbols at load time, and RTLD_LOCAL keeps them out of later symbol
// lookups. After a successful load, further calls return true at once.
bool TRapiTools::LoadDll() {
  if (module_) return true;
  const std::string file = LibraryFile.empty() ? (win::ProgramFolder() / kLibraryName).string() : LibraryFile;
  module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) return false;
  struct Entry {
    const char* name;
    void** slot;
  };
  const Entry entries[] = {
      {"CeRapiInit", reinterpret_cast<void**>(&CeRapiInit)},
      {"CeRapiInitEx", reinterpret_cast<void**>(&CeRapiInitEx)},
      {"CeRapiUninit", reinterpret_cast<void**>(&CeRapiUninit)},
      {"CeGetLastError", reinterpret_cast<void**>(&CeGetLastError)},
      {"CeCreateFile", reinterpret_cast<void**>(&CeCreateFile)},
      {"CeCloseHandle", reinterpret_cast<void**>(&CeCloseHandle)},
      {"CeWriteFile", reinterpret_cast<void**>(&CeWriteFile)},
      {"CeReadFile", reinterpret_cast<void**>(&CeReadFile)},
      {"CeCreateProcess", reinterpret_cast<void**>(&CeCreateProcess)},
      {"CeGetTempPath", reinterpret_cast<void**>(&CeGetTempPath)},
      {"CeCreateDirectory", reinterpret_cast<void**>(&CeCreateDirectory)},
      {"CeDeleteFile", reinterpret_cast<void**>(&CeDeleteFile)},
      {"CeFindFirstFile", reinterpret_cast<void**>(&CeFindFirstFile)},
      {"CeFindNextFile", reinterpret_cast<void**>(&CeFindNextFile)},
      {"CeFindClose", reinterpret_cast<void**>(&CeFindClose)},
      {"CeGetDiskFreeSpaceEx", reinterpret_cast<void**>(&CeGetDiskFreeSpaceEx)},
      {"CeRegOpenKeyEx", reinterpret_cast<void**>(&CeRegOpenKeyEx)},
      {"CeRegCreateKeyEx", reinterpret_cast<void**>(&CeRegCreateKeyEx)},
      {"CeRegCloseKey", reinterpret_cast<void**>(&CeRegCloseKey)},
      {"CeRegQueryValueEx", reinterpret_cast<void**>(&CeRegQueryValueEx)},
      {"CeRegSetValueEx", reinterpret_cast<void**>(&CeRegSetValueEx)},
      {"CeRegEnumValue", reinterpret_cast<void**>(&CeRegEnumValue)},
  };
  // Each entry point is looked up by name into its member pointer.
  for (const Entry& e : entries) {
    *e.slot = dlsym(module_, e.name);
    if (!*e.slot) {
      // No partly bound state: a later call tries afresh.
      FreeDll();
      return false;
    }
  }
  return true;
}

// Nulls module_ and every entry point, so the module_ checks elsewhere see the unloaded state; a
// second call changes nothing.
void TRapiTools::FreeDll() {
  if (module_) dlclose(module_);
  module_ = nullptr;
  CeRapiInit = nullptr, CeRapiInitEx = nullptr, CeRapiUninit = nullptr, CeGetLastError = nullptr;
  CeCreateFile = nullptr, CeCloseHandle = nullptr, CeWriteFile = nullptr, CeReadFile = nullptr;
  CeCreateProcess = nullptr, CeGetTempPath = nullptr, CeCreateDirectory = nullptr, CeDeleteFile = nullptr;
  CeFindFirstFile = nullptr, CeFindNextFile = nullptr, CeFindClose = nullptr, CeGetDiskFreeSpaceEx = nullptr;
  CeRegOpenKeyEx = nullptr, CeRegCreateKeyEx = nullptr, CeRegCloseKey = nullptr, CeRegQueryValueEx = nullptr;
  CeRegSetValueEx = nullptr, CeRegEnumValue = nullptr;
}

// The event handle carries a file descriptor, and a readable descriptor counts as signalled. The
// loop polls without blocking and sleeps at most 50 ms between polls on the program's clock, so a
// virtual clock in tests drives the wait; with 30 ms left it sleeps 30. Returns false for a
// negative descriptor or once kInitTimeoutMs has passed.
bool TRapiTools::WaitForEvent(HANDLE event) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(event));
  if (fd < 0) return false;
  vcl::Clock& clock = vcl::GetClock();
  const uint64_t start = clock.TickMs();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return true;
    const uint64_t elapsed = clock.TickMs() - start;
    if (elapsed >= kInitTimeoutMs) return false;
    clock.Sleep(static_cast<uint32_t>(std::min<uint64_t>(50, kInitTimeoutMs - elapsed)));
  }
}

// Needs LoadDll first. Success needs both a started init and, within the timeout, a succeeded
// hrRapiInit; otherwise the connection is undone with CeRapiUninit.
bool TRapiTools::Init() {
  if (!module_) return false;
  RAPIINIT init{};
  init.cbSize = kRapiInitSize;
  if (!Succeeded(CeRapiInitEx(&init))) return false;
  if (WaitForEvent(init.heRapiInit) && Succeeded(init.hrRapiInit)) return true;
  CeRapiUninit();
  return false;
}

// The SetPercent callback takes precedence over FrameProgress; with neither set, progress is
// dropped.
void TRapiTools::Progress(int percent) {
  if (SetPercent) SetPercent(percent);
  else if (FrameProgress) FrameProgress->SetPercent(percent);
}

// Copies in kCopyBlock chunks and creates or replaces the device file. The percent is bytes sent
// over the local size: 2500 of 10000 bytes shows 25. Once the device file is open, both files are
// closed on every path. Returns false on a read error, a failed or short write, or an unknown
// size.
bool TRapiTools::CopyFileToDevice(const WideString& localPath, const WideString& devicePath, bool showProgress) {
  if (!module_) return false;
  FILE* local = fopen(foundation::ToFsPath(localPath).c_str(), "rb");
  if (!local) return false;
  fseek(local, 0, SEEK_END);
  // ftell gives -1 on failure; ok then starts false and no write is made.
  const long size = ftell(local);
  fseek(local, 0, SEEK_SET);
  HANDLE device =
      CeCreateFile(devicePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    fclose(local);
    return false;
  }
  char block[kCopyBlock];
  bool ok = size >= 0;
  uint64_t total = 0;
  // An empty file still makes one (empty) write, so its copy shows 100 %.
  for (bool first = true; ok; first = false) {
    const size_t n = fread(block, 1, sizeof block, local);
    if (ferror(local)) {
      ok = false;
      break;
    }
    // At end of file after the first pass, the loop stops without an empty write.
    if (n == 0 && !first) break;
    DWORD written = 0;
    if (!CeWriteFile(device, block, static_cast<DWORD>(n), &written, nullptr) || written != n) {
      ok = false;
      break;
    }
    total += n;
    if (showProgress) Progress(size > 0 ? static_cast<int>(total * 100 / static_cast<uint64_t>(size)) : 100);
    if (n == 0) break;
  }
  CeCloseHandle(device);
  fclose(local);
  return ok;
}

bool TRapiTools::RunCabInstaller(const WideString& devicePath) {
  if (!module_) return false;
  // Quotes the path so that a path with spaces stays one argument.
  const WideString commandLine = u"\"" + devicePath + u"\"";
  PROCESS_INFORMATION info{};
  if (!CeCreateProcess(u"wceload.exe", commandLine.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                       &info))
    return false;
  // Both handles are closed at once, so true means only that the installer started, not that it
  // finished.
  if (info.hThread) CeCloseHandle(info.hThread);
  if (info.hProcess) CeCloseHandle(info.hProcess);
  return true;
}

// True when any value name under kFrameworkKey starts with a number of 2 or more. sscanf counts
// only the first conversion, so "3.5.7283.0" gives 3 and "2.0" gives 2; a name without a leading
// number counts as 0.
bool TRapiTools::HasCompactFramework2() {
  std::vector<WideString> names;
  if (!ListValueNames(kFrameworkKey, names)) return false;
  bool found = false;
  for (const WideString& name : names) {
    int major = 0;
    if (sscanf(vcl::WideToUtf8(name).c_str(), "%d.%*d.%*d.%*d", &major) != 1) major = 0;
    if (major >= 2) found = true;
  }
  return found;
}

// A file counts as existing when it opens for reading.
bool TRapiTools::FileExists(const WideString& devicePath) {
  if (!module_) return false;
  HANDLE h = CeCreateFile(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CeCloseHandle(h);
  return true;
}

// An existing file that cannot be opened for writing is taken as in use; a missing file is not in
// use.
bool TRapiTools::FileInUse(const WideString& devicePath) {
  if (!FileExists(devicePath)) return false;
  HANDLE h = CeCreateFile(devicePath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  CeCloseHandle(h);
  return false;
}

// A missing Version setting, or no library, counts as another version; otherwise the strings are
// compared case-insensitively.
bool TRapiTools::IsOtherVersion(const WideString& version) {
  WideString installed;
  if (!ReadSetting(u"Version", installed)) return true;
  return vcl::WideLowerCase(installed) != vcl::WideLowerCase(version);
}

// A return of zero means failure, and MAX_PATH or more means the path did not fit; the text is cut
// to the returned length.
bool TRapiTools::GetTempPath(WideString& path) {
  if (!module_) return false;
  char16_t buffer[MAX_PATH] = {};
  const DWORD n = CeGetTempPath(MAX_PATH, buffer);
  if (n == 0 || n >= static_cast<DWORD>(MAX_PATH)) return false;
  path.assign(buffer, n);
  return true;
}

// Only REG_SZ values are accepted. size comes back in bytes, is halved to UTF-16 units and capped
// at the buffer, and trailing NULs are trimmed: the 12 bytes of "abcde\0" give 6 units, then 5.
bool TRapiTools::QueryString(HKEY key, const WideString& name, WideString& text) {
  char16_t buffer[kValueBufferBytes / 2] = {};
  DWORD type = 0, size = kValueBufferBytes;
  if (CeRegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  size_t n = std::min<size_t>(size / 2, kValueBufferBytes / 2);
  while (n > 0 && buffer[n - 1] == 0) --n;
  text.assign(buffer, n);
  return true;
}

// Opens or creates the settings key under HKEY_CURRENT_USER. The size is in bytes and counts the
// closing NUL: "1.0" gives (3 + 1) * 2 = 8.
bool TRapiTools::WriteSetting(const WideString& name, const WideString& text) {
  if (!module_) return false;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (CeRegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return false;
  const bool ok = CeRegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * 2)) == ERROR_SUCCESS;
  CeRegCloseKey(key);
  return ok;
}

// Uses CeRegCreateKeyEx as well, so a read may create an empty settings key; text is empty after
// any failure.
bool TRapiTools::ReadSetting(const WideString& name, WideString& text) {
  text.clear();
  if (!module_) return false;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (CeRegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return false;
  const bool ok = QueryString(key, name, text);
  CeRegCloseKey(key);
  if (!ok) text.clear();
  return ok;
}

// Reads under HKEY_LOCAL_MACHINE without creating the key, and text changes only on success.
bool TRapiTools::ReadMachineString(const WideString& keyName, const WideString& name, WideString& text) {
  if (!module_) return false;
  HKEY key = nullptr;
  if (CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
  WideString value;
  const bool ok = QueryString(key, name, value);
  CeRegCloseKey(key);
  if (ok) text = value;
  return ok;
}

// Appends names without clearing the list, starting at index 0; enumeration stops at the first
// call that does not succeed, the normal end included. Returns true once the key opens, even when
// it has no values.
bool TRapiTools::ListValueNames(const WideString& keyName, std::vector<WideString>& names) {
  if (!module_) return false;
  HKEY key = nullptr;
  if (CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
  for (DWORD index = 0;; ++index) {
    char16_t name[kNameBufferChars] = {};
    // length goes in as the buffer size in units and comes back as the name's length, capped below
    // at 128.
    DWORD length = kNameBufferChars;
    if (CeRegEnumValue(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, std::min<DWORD>(length, kNameBufferChars));
  }
  CeRegCloseKey(key);
  return true;
}

// A nonzero result from CeCreateDirectory means success; returns false when the library is not
// loaded.
bool TRapiTools::CreateDirectory(const WideString& devicePath) {
  return module_ && CeCreateDirectory(devicePath.c_str(), nullptr) != 0;
}

// Looks up the path itself and checks the directory bit of the first match, so a plain file with
// that name gives false.
bool TRapiTools::DirectoryExists(const WideString& devicePath) {
  if (!module_) return false;
  CE_FIND_DATA data{};
  HANDLE h = CeFindFirstFile(devicePath.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  CeFindClose(h);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
