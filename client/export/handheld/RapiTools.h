#pragma once
// TRapiTools: the handheld remote API bound at run time. The library "librapi.so" (our stand-in for
// the desktop synchronisation software's "rapi.dll") is loaded from the program's folder; its 22
// entry points are resolved by name, all or none. Every operation answers true or false and shows
// no message: the page decides what to tell the learner. User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/handheld/Rapi.h"
#include "platform/vcl/Strings.h"

class TRapiTools {
 public:
  static constexpr const char* kLibraryName = "librapi.so";
  static constexpr uint32_t kInitTimeoutMs = 10000;
  static constexpr size_t kCopyBlock = 1024;
  // The program's settings on the device (HKEY_CURRENT_USER).
  static constexpr const char16_t* kSettingsKey = u"SOFTWARE\\ZORV\\zorlook";
  static constexpr const char16_t* kFrameworkKey = u"SOFTWARE\\Microsoft\\.NETCompactFramework";

  TRapiTools();
  ~TRapiTools();
  TRapiTools(const TRapiTools&) = delete;
  TRapiTools& operator=(const TRapiTools&) = delete;

  // The library loaded by LoadDll: the program's folder + kLibraryName unless set.
  std::string LibraryFile;
  // The progress of a copy with progress on; empty: the progress page's bar (FrameProgress).
  std::function<void(int percent)> SetPercent;

  bool LoadDll();
  void FreeDll();
  bool Loaded() const { return module_ != nullptr; }
  // Starts the connection and waits up to 10 s of the program's clock for its end.
  bool Init();
  bool CopyFileToDevice(const WideString& localPath, const WideString& devicePath, bool showProgress);
  bool RunCabInstaller(const WideString& devicePath);
  bool HasCompactFramework2();
  bool FileExists(const WideString& devicePath);
  // The file exists and cannot be opened for writing: its program is running.
  bool FileInUse(const WideString& devicePath);
  bool IsOtherVersion(const WideString& version);
  // The device's temporary folder, with its trailing backslash.
  bool GetTempPath(WideString& path);
  bool WriteSetting(const WideString& name, const WideString& text);
  // On failure text is made empty.
  bool ReadSetting(const WideString& name, WideString& text);
  // Only a string value; otherwise text is left as it was.
  bool ReadMachineString(const WideString& key, const WideString& name, WideString& text);
  bool ListValueNames(const WideString& key, std::vector<WideString>& names);
  bool CreateDirectory(const WideString& devicePath);
  bool DirectoryExists(const WideString& devicePath);

  // The entry points, in the order they are resolved; null while the library is not bound.
  rapi::PCeRapiInit CeRapiInit = nullptr;
  rapi::PCeRapiInitEx CeRapiInitEx = nullptr;
  rapi::PCeRapiUninit CeRapiUninit = nullptr;
  rapi::PCeGetLastError CeGetLastError = nullptr;
  rapi::PCeCreateFile CeCreateFile = nullptr;
  rapi::PCeCloseHandle CeCloseHandle = nullptr;
  rapi::PCeWriteFile CeWriteFile = nullptr;
  rapi::PCeReadFile CeReadFile = nullptr;
  rapi::PCeCreateProcess CeCreateProcess = nullptr;
  rapi::PCeGetTempPath CeGetTempPath = nullptr;
  rapi::PCeCreateDirectory CeCreateDirectory = nullptr;
  rapi::PCeDeleteFile CeDeleteFile = nullptr;
  rapi::PCeFindFirstFile CeFindFirstFile = nullptr;
  rapi::PCeFindNextFile CeFindNextFile = nullptr;
  rapi::PCeFindClose CeFindClose = nullptr;
  rapi::PCeGetDiskFreeSpaceEx CeGetDiskFreeSpaceEx = nullptr;
  rapi::PCeRegOpenKeyEx CeRegOpenKeyEx = nullptr;
  rapi::PCeRegCreateKeyEx CeRegCreateKeyEx = nullptr;
  rapi::PCeRegCloseKey CeRegCloseKey = nullptr;
  rapi::PCeRegQueryValueEx CeRegQueryValueEx = nullptr;
  rapi::PCeRegSetValueEx CeRegSetValueEx = nullptr;
  rapi::PCeRegEnumValue CeRegEnumValue = nullptr;

 private:
  void Progress(int percent);
  bool WaitForEvent(rapi::HANDLE event);
  // Reads a string value of an open key into text; false for a missing or other value.
  bool QueryString(rapi::HKEY key, const WideString& name, WideString& text);

  void* module_ = nullptr;
};
