// The stand-in device behind librapi.so: a handheld whose file system is a folder and whose
// registry is a text file, reached through the remote API's entry points. Layout of the device
// folder ($ZORV_HANDHELD_ROOT) in platform/handheld/README.md. One device per process, guarded by
// one lock; every entry point is exported under its plain name and nothing else leaves the library.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/eventfd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/handheld/Rapi.h"

using namespace rapi;
namespace fs = std::filesystem;

namespace {

// ---- Text ----

std::string ToUtf8(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one combines into one code point; for example, D83D DE00
    // gives 0x1F600. An unpaired surrogate is encoded alone as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    // The code point's size picks 1 to 4 bytes; for example, U+00E9 becomes C3 A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads up to the terminating zero. A null pointer gives an empty string.
std::string ToUtf8(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return ToUtf8(s, n);
}

std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = b;
    size_t len = 1;
    // A lead byte of 0xC0, 0xE0 or 0xF0 and up sets the sequence length and keeps its payload
    // bits. Any other byte, including a stray continuation byte, passes through as its own value.
    if (b >= 0xF0) c = b & 0x07, len = 4;
    else if (b >= 0xE0) c = b & 0x0F, len = 3;
    else if (b >= 0xC0) c = b & 0x1F, len = 2;
    // A sequence cut off by the end of the string uses only the bytes present. i still advances by
    // len, and the outer condition then ends the loop.
    for (size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    // Code points above U+FFFF become a surrogate pair, the inverse of the pairing in ToUtf8.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Lowers only ASCII letters. Multi-byte UTF-8 is left as it is, so SameName ignores case for ASCII
// alone.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Trim(const std::string& s) {
  // Trimming the carriage return lets files with CRLF line endings parse like LF ones.
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// ---- The small INI files of the device: sections of name=value lines in file order ----

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};
using Ini = std::vector<Section>;

// A missing file gives an empty Ini. Lines starting with ; or # are skipped. A duplicated section
// is kept twice, and FindSection returns only the first.
Ini ReadIni(const fs::path& p) {
  Ini ini;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      ini.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    const size_t eq = line.find('=');
    // Lines without '=' and lines before the first section are dropped. The split is at the first
    // '=', so a value may contain further '=' signs.
    if (eq == std::string::npos || ini.empty()) continue;
    ini.back().values.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return ini;
}

// The whole text goes to a sibling .tmp file that is then renamed over the target, so the file is
// replaced in one step. Returns false if the flush or the rename fails.
bool WriteIni(const fs::path& p, const Ini& ini) {
  std::ostringstream out;
  for (const Section& s : ini) {
    out << '[' << s.name << "]\n";
    for (const auto& [k, v] : s.values) out << k << '=' << v << '\n';
  }
  const fs::path tmp = p.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}

// Section names compare without regard to ASCII case, and the first match wins.
Section* FindSection(Ini& ini, const std::string& name) {
  for (Section& s : ini)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

// A null section gives null, so a missing section and a missing value both come out as null from a
// chained call.
const std::string* FindValue(const Section* s, const std::string& name) {
  if (!s) return nullptr;
  for (const auto& [k, v] : s->values)
    if (SameName(k, name)) return &v;
  return nullptr;
}

// ---- The device ----

constexpr const char* kDefaultInstallFolder = "\\Program Files\\ZORV";

// An open file handle. key is what sharing checks compare, and access and share are the values
// requested at open.
struct OpenFile {
  int fd = -1;
  std::string key;  // lower-case device path
  DWORD access = 0, share = 0;
};
// The matches are collected once, in FindFirst. next is the index the following FindNext returns.
struct FindList {
  std::vector<CE_FIND_DATA> entries;
  size_t next = 0;
};
// An installer run waiting for the device clock to reach dueMs.
struct PendingInstall {
  uint64_t dueMs = 0;
};

// Uses the clock function exported by the loading program when one exists, so that program decides
// the device's time. Otherwise it uses the steady clock.
uint64_t NowMs() {
  using ClockFn = uint64_t (*)();
  if (auto fn = reinterpret_cast<ClockFn>(dlsym(RTLD_DEFAULT, kDeviceClockSymbol))) return fn();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

class Device {
 public:
  // Locked holds this lock around every exported entry point, so the Device methods run one at a
  // time.
  std::mutex mu;
  // Set only by Fail and never cleared by a successful call. CeGetLastError returns it.
  DWORD lastError = 0;
  ~Device() { Uninit(); }

  // The connection result goes in init->hrRapiInit, and the event is signalled by writing 1. The
  // return value is S_OK even when the connection is refused.
  HRESULT InitEx(RAPIINIT* init) {
    if (!init || init->cbSize != kRapiInitSize) return E_INVALIDARG;
    // Closing any earlier event makes the handle from a previous InitEx invalid.
    CloseEvent();
    event_ = eventfd(0, EFD_CLOEXEC);
    if (event_ < 0) return E_FAIL;
    init->heRapiInit = reinterpret_cast<HANDLE>(static_cast<intptr_t>(event_));
    init->hrRapiInit = E_FAIL;
    const std::string mode = ConnectMode();
    // Only "yes" connects. In "silent" mode the event is never signalled and hrRapiInit stays
    // E_FAIL.
    connected_ = mode == "yes";
    if (mode == "silent") return S_OK;  // the attempt never ends
    init->hrRapiInit = connected_ ? S_OK : E_FAIL;
    const uint64_t one = 1;
    if (write(event_, &one, sizeof one) != sizeof one) return E_FAIL;
    return S_OK;
  }

  // Uses no event and returns the result directly, so "silent" here just counts as not connected.
  HRESULT Init() {
    connected_ = ConnectMode() == "yes";
    return connected_ ? S_OK : E_FAIL;
  }

  // Closes every file, search and key handle. The device root, pending installs and lastError are
  // kept.
  HRESULT Uninit() {
    CloseEvent();
    for (auto& [id, f] : files_) close(f.fd);
    files_.clear();
    finds_.clear();
    keys_.clear();
    connected_ = false;
    return S_OK;
  }

  // ---- Files ----

  HANDLE CreateFile(const char16_t* name, DWORD access, DWORD share, DWORD disposition) {
    // The checks run in order: connection, a path inside the root, not a folder, the parent folder
    // exists, sharing, then the disposition. The first check that fails sets the error.
    if (!Ready()) return INVALID_HANDLE_VALUE;
    std::string key;
    const auto path = Resolve(name, &key);
    // Fail sets lastError and its result is discarded; the comma then yields the invalid handle.
    if (!path) return Fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
    std::error_code ec;
    if (fs::is_directory(*path, ec)) return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    if (!fs::is_directory(path->parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
    if (!ShareAllows(key, access, share)) return Fail(ERROR_SHARING_VIOLATION), INVALID_HANDLE_VALUE;
    const bool exists = fs::exists(*path, ec);
    // With O_NOFOLLOW, opening a final path component that is a symbolic link fails, and that is
    // reported as access denied.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
    // Access with neither bit opens read-only. Read and Write still refuse such a handle because
    // they check the recorded access bits.
    flags |= r && w ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
    switch (disposition) {
      case CREATE_NEW:
        if (exists) return Fail(ERROR_FILE_EXISTS), INVALID_HANDLE_VALUE;
        flags |= O_CREAT | O_EXCL;
        break;
      case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
      case OPEN_EXISTING:
        if (!exists) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
        break;
      case OPEN_ALWAYS: flags |= O_CREAT; break;
      case TRUNCATE_EXISTING:
        if (!exists) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
        flags |= O_TRUNC;
        break;
      default: return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    }
    // Truncation needs a writable descriptor, so a read-only request that truncates opens
    // read-write. The recorded access stays read-only, so Write still refuses the handle.
    if ((flags & O_TRUNC) && !w) flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
    const int fd = open(path->c_str(), flags, 0644);
    if (fd < 0) return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    // File, search and key handles share this one counter starting at 0x1000, so an id is not
    // reused within the process. CloseHandle finds an id's kind by which map holds it.
    const uintptr_t id = next_++;
    files_[id] = {fd, key, access, share};
    return reinterpret_cast<HANDLE>(id);
  }

  BOOL Write(HANDLE h, const void* data, DWORD count, DWORD* written) {
    if (written) *written = 0;
    auto it = files_.find(reinterpret_cast<uintptr_t>(h));
    // The handle must be a file opened with GENERIC_WRITE.
    if (it == files_.end() || !(it->second.access & GENERIC_WRITE)) return Fail(ERROR_INVALID_HANDLE), 0;
    DWORD done = 0;
    // Short writes are retried until count bytes are out. On a failed or zero write, *written
    // stays 0 even if some bytes already reached the file.
    while (done < count) {
      const ssize_t n = write(it->second.fd, static_cast<const char*>(data) + done, count - done);
      if (n <= 0) return Fail(ERROR_ACCESS_DENIED), 0;
      done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return 1;
  }

  BOOL Read(HANDLE h, void* data, DWORD count, DWORD* read) {
    if (read) *read = 0;
    auto it = files_.find(reinterpret_cast<uintptr_t>(h));
    if (it == files_.end() || !(it->second.access & GENERIC_READ)) return Fail(ERROR_INVALID_HANDLE), 0;
    // One read call: fewer bytes than asked for, or 0 at end of file, still count as success.
    const ssize_t n = ::read(it->second.fd, data, count);
    if (n < 0) return Fail(ERROR_ACCESS_DENIED), 0;
    if (read) *read = static_cast<DWORD>(n);
    return 1;
  }

  // Closes file and search handles. Registry keys are closed only through CloseKey.
  BOOL CloseHandle(HANDLE h) {
    const auto id = reinterpret_cast<uintptr_t>(h);
    if (auto it = files_.find(id); it != files_.end()) {
      close(it->second.fd);
      files_.erase(it);
      return 1;
    }
    if (finds_.erase(id)) return 1;
    return Fail(ERROR_INVALID_HANDLE), 0;
  }

  BOOL DeleteFile(const char16_t* name) {
    if (!Ready()) return 0;
    std::string key;
    const auto path = Resolve(name, &key);
    std::error_code ec;
    // Only regular files can be deleted. A folder or a missing path gives file-not-found.
    if (!path || !fs::is_regular_file(*path, ec)) return Fail(ERROR_FILE_NOT_FOUND), 0;
    // Access 0 with share 0 marks a delete, which any open handle or in-use entry for the file
    // refuses.
    if (!ShareAllows(key, 0, 0)) return Fail(ERROR_SHARING_VIOLATION), 0;
    if (!fs::remove(*path, ec)) return Fail(ERROR_ACCESS_DENIED), 0;
    return 1;
  }

  BOOL CreateDirectory(const char16_t* name) {
    if (!Ready()) return 0;
    const auto path = Resolve(name, nullptr);
    std::error_code ec;
    // The parent folder must already exist; intermediate folders are not created.
    if (!path || !fs::is_directory(path->parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND), 0;
    if (fs::exists(*path, ec)) return Fail(ERROR_ALREADY_EXISTS), 0;
    if (!fs::create_directory(*path, ec)) return Fail(ERROR_ACCESS_DENIED), 0;
    return 1;
  }

  // When the buffer is null or too small, returns the size needed including the terminator;
  // otherwise returns the length written without it. "\Temp\" has 6 characters, so a length under
  // 7 returns 7, and a large enough buffer returns 6.
  DWORD GetTempPath(DWORD length, char16_t* buffer) {
    if (!Ready()) return 0;
    const std::u16string temp = u"\\Temp\\";
    std::error_code ec;
    fs::create_directories(FsRoot() / "Temp", ec);
    if (ec) return Fail(ERROR_ACCESS_DENIED), 0;
    if (!buffer || length < temp.size() + 1) return static_cast<DWORD>(temp.size() + 1);
    std::copy(temp.begin(), temp.end(), buffer);
    buffer[temp.size()] = 0;
    return static_cast<DWORD>(temp.size());
  }

  HANDLE FindFirst(const char16_t* pattern, CE_FIND_DATA* data) {
    if (!Ready() || !data) return INVALID_HANDLE_VALUE;
    std::string text = ToUtf8(pattern);
    std::replace(text.begin(), text.end(), '/', '\\');
    // A folder named with its trailing backslash is that folder.
    while (text.size() > 1 && text.back() == '\\') text.pop_back();
    // Splits at the last backslash: "\Docs\*.txt" searches "\Docs" for "*.txt". After trimming,
    // "\Docs\" searches the root for "Docs" and so finds the folder itself. A pattern without a
    // backslash searches the root with the whole pattern as the mask.
    const size_t cut = text.rfind('\\');
    const std::string folder = cut == std::string::npos ? "" : text.substr(0, cut);
    std::string mask = cut == std::string::npos ? text : text.substr(cut + 1);
    // fnmatch's "*.*" would need a dot in the name, so it is widened to "*" to also match names
    // without one.
    if (mask == "*.*") mask = "*";
    std::string folderKey;
    const auto dir = Resolve(ToUtf16(folder).c_str(), &folderKey);
    std::error_code ec;
    // A pattern that leaves no mask, such as "\", fails like a missing folder.
    if (!dir || !fs::is_directory(*dir, ec) || mask.empty()) return Fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
    FindList list;
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(*dir, ec)) entries.push_back(e);
    // Sorting by file name gives a repeatable order, which directory_iterator does not promise.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      const std::string name = e.path().filename().string();
      // FNM_CASEFOLD matches without regard to case. FNM_NOESCAPE makes a backslash in the mask an
      // ordinary character.
      if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) != 0) continue;
      CE_FIND_DATA d{};
      const bool isDir = e.is_directory(ec);
      // The key is built like Resolve's: the lower-case folder key, a backslash, then the
      // lower-case name, so it compares with normalised [attributes] entries.
      d.dwFileAttributes = Attributes(folderKey + "\\" + Lower(name), isDir);
      if (!isDir) {
        const uint64_t size = e.file_size(ec);
        d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d.nFileSizeLow = static_cast<DWORD>(size);
      }
      const std::u16string wide = ToUtf16(name);
      // Longer names are cut to 259 units. The zeroed record supplies the terminator.
      const size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
      std::copy(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(n), d.cFileName);
      list.entries.push_back(d);
    }
    // When nothing matches, no handle is made.
    if (list.entries.empty()) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    *data = list.entries[0];
    // The first match is returned by this call, so FindNext starts at index 1.
    list.next = 1;
    const uintptr_t id = next_++;
    finds_[id] = std::move(list);
    return reinterpret_cast<HANDLE>(id);
  }

  BOOL FindNext(HANDLE h, CE_FIND_DATA* data) {
    auto it = finds_.find(reinterpret_cast<uintptr_t>(h));
    if (it == finds_.end() || !data) return Fail(ERROR_INVALID_HANDLE), 0;
    // After the last match the handle stays open until FindClose or CloseHandle.
    if (it->second.next >= it->second.entries.size()) return Fail(ERROR_NO_MORE_FILES), 0;
    *data = it->second.entries[it->second.next++];
    return 1;
  }

  BOOL FindClose(HANDLE h) {
    if (!finds_.erase(reinterpret_cast<uintptr_t>(h))) return Fail(ERROR_INVALID_HANDLE), 0;
    return 1;
  }

  // Reports space on the host file system that holds the device's fs folder. The folder argument
  // of the entry point is ignored.
  BOOL DiskFree(ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree) {
    if (!Ready()) return 0;
    struct statvfs s {};
    if (statvfs(FsRoot().c_str(), &s) != 0) return Fail(ERROR_PATH_NOT_FOUND), 0;
    // Block counts times the fragment size. f_bavail leaves out blocks reserved for privileged
    // users, while f_bfree includes them.
    if (freeToCaller) freeToCaller->QuadPart = uint64_t(s.f_bavail) * s.f_frsize;
    if (total) total->QuadPart = uint64_t(s.f_blocks) * s.f_frsize;
    if (totalFree) totalFree->QuadPart = uint64_t(s.f_bfree) * s.f_frsize;
    return 1;
  }

  // ---- Processes: only the installer ----

  BOOL CreateProcess(const char16_t* application, const char16_t* commandLine, PROCESS_INFORMATION* info) {
    // Only the installer program is accepted, compared by file name without regard to case after
    // the folder is removed. Any other program gives file-not-found.
    if (!Ready()) return 0;
    if (info) *info = PROCESS_INFORMATION{};
    std::string app = ToUtf8(application);
    if (const size_t cut = app.find_last_of("\\/"); cut != std::string::npos) app = app.substr(cut + 1);
    if (!SameName(app, "wceload.exe")) return Fail(ERROR_FILE_NOT_FOUND), 0;
    std::string package = Trim(ToUtf8(commandLine));
    // One pair of surrounding quotes is removed, so "\Temp\x" in quotes is logged as \Temp\x.
    if (package.size() >= 2 && package.front() == '"' && package.back() == '"')
      package = package.substr(1, package.size() - 2);
    {
      // Every accepted call is logged, even when install=0 in [installer] turns the install off.
      std::ofstream log(root_ / "installer.log", std::ios::app);
      log << package << '\n';
    }
    Ini config = ReadIni(root_ / "device.ini");
    const std::string* install = FindValue(FindSection(config, "installer"), "install");
    if (install && *install == "0") return 1;
    const std::string* delay = FindValue(FindSection(config, "installer"), "delay_ms");
    // Due time is now plus delay_ms, where an unparsable delay reads as 0. The install runs at the
    // next Ready or RunDueInstalls call, not within this call.
    pending_.push_back({NowMs() + (delay ? std::strtoull(delay->c_str(), nullptr, 10) : 0)});
    return 1;
  }

  // ---- Registry ----

  LONG OpenKey(HKEY key, const char16_t* sub, HKEY* result, bool create, DWORD* disposition) {
    // When the device is not connected, Ready has just set lastError to ERROR_NOT_CONNECTED, and
    // that is returned. Registry calls otherwise return their error code without touching
    // lastError.
    if (!Ready() || !result) return static_cast<LONG>(lastError ? lastError : ERROR_NOT_CONNECTED);
    std::string base;
    // The base is a predefined root or an open key's full name, so subkeys can be opened relative
    // to an open key.
    if (!KeyName(key, base)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // For example, base HKEY_CURRENT_USER with sub "\Software\X\" becomes
    // HKEY_CURRENT_USER\Software\X.
    const std::string full = JoinKey(base, sub ? ToUtf8(sub) : "");
    Ini reg = ReadIni(RegistryFile());
    // A key exists only as its own section. Parent sections are neither required nor created.
    const bool exists = FindSection(reg, full) != nullptr;
    if (!exists) {
      if (!create) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      reg.push_back({full, {}});
      if (!WriteIni(RegistryFile(), reg)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    // 1 when the key was created here, 2 when it already existed.
    if (disposition) *disposition = exists ? 2 : 1;
    const uintptr_t id = next_++;
    // The handle keeps only the key's name. Every call reads the registry file again, so changes
    // made to the file in between are seen.
    keys_[id] = full;
    *result = reinterpret_cast<HKEY>(id);
    return ERROR_SUCCESS;
  }

  LONG CloseKey(HKEY key) {
    return keys_.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : static_cast<LONG>(ERROR_INVALID_HANDLE);
  }

  LONG QueryValue(HKEY key, const char16_t* name, DWORD* type, uint8_t* data, DWORD* size) {
    auto it = keys_.find(reinterpret_cast<uintptr_t>(key));
    if (it == keys_.end()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    Ini reg = ReadIni(RegistryFile());
    // A null name looks up the empty name. Value names match without regard to case.
    const std::string* value = FindValue(FindSection(reg, it->second), name ? ToUtf8(name) : "");
    if (!value) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Every stored value is reported as REG_SZ.
    return CopyString(ToUtf16(*value), type, data, size);
  }

  LONG SetValue(HKEY key, const char16_t* name, DWORD type, const uint8_t* data, DWORD size) {
    auto it = keys_.find(reinterpret_cast<uintptr_t>(key));
    if (it == keys_.end()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // Only strings are stored. A size over zero needs data.
    if (type != REG_SZ || !name || (size && !data)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // The bytes are read as UTF-16 units and an odd last byte is dropped. For example, "abc" with
    // its terminator is 8 bytes, 4 units, and is cut to "abc" at the zero.
    std::u16string wide(size / 2, u'\0');
    if (size >= 2) std::memcpy(wide.data(), data, wide.size() * 2);
    if (const size_t nul = wide.find(u'\0'); nul != std::u16string::npos) wide.resize(nul);
    const std::string text = ToUtf8(wide.data(), wide.size()), valueName = ToUtf8(name);
    // One line per value in the registry file.
    if (valueName.empty() || valueName.find_first_of("=\r\n[]") != std::string::npos ||
        text.find_first_of("\r\n") != std::string::npos)
      return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    Ini reg = ReadIni(RegistryFile());
    Section* s = FindSection(reg, it->second);
    // The key's section is recreated if it has disappeared from the file since the key was opened.
    if (!s) reg.push_back({it->second, {}}), s = &reg.back();
    bool replaced = false;
    for (auto& [k, v] : s->values)
      if (SameName(k, valueName)) v = text, replaced = true;
    if (!replaced) s->values.emplace_back(valueName, text);
    return WriteIni(RegistryFile(), reg) ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED);
  }

  // Index is the value's place in the file's order. nameLength is in characters: on input
  // including the terminator, on output without it. "Version" needs at least 8 and returns 7.
  LONG EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, uint8_t* data,
                 DWORD* size) {
    auto it = keys_.find(reinterpret_cast<uintptr_t>(key));
    if (it == keys_.end() || !name || !nameLength) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    Ini reg = ReadIni(RegistryFile());
    const Section* s = FindSection(reg, it->second);
    if (!s || index >= s->values.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    const std::u16string wide = ToUtf16(s->values[index].first);
    // When the name does not fit, name and nameLength are left unchanged.
    if (wide.size() + 1 > *nameLength) return static_cast<LONG>(ERROR_MORE_DATA);
    std::copy(wide.begin(), wide.end(), name);
    name[wide.size()] = 0;
    *nameLength = static_cast<DWORD>(wide.size());
    // With neither data nor size, only the name and the type are returned.
    if (!data && !size) {
      if (type) *type = REG_SZ;
      return ERROR_SUCCESS;
    }
    return CopyString(ToUtf16(s->values[index].second), type, data, size);
  }

  // Installs whose time has come; run before anything looks at the device.
  void RunDueInstalls() {
    if (pending_.empty()) return;
    // An install is due when dueMs <= now. Each due one runs Install once, and later ones keep
    // their order.
    const uint64_t now = NowMs();
    std::vector<PendingInstall> later;
    for (const PendingInstall& p : pending_) {
      if (p.dueMs > now) later.push_back(p);
      else Install();
    }
    pending_ = std::move(later);
  }

 private:
  // Due installs run even when the device is not connected, before the connection is checked.
  bool Ready() {
    RunDueInstalls();
    if (!connected_) return Fail(ERROR_NOT_CONNECTED), false;
    return true;
  }
  // Records the error and returns a zero of T, for use with the comma operator in failure returns.
  template <class T = int>
  T Fail(DWORD error) {
    lastError = error;
    return T{};
  }

  // Returns "none" when the variable is unset or empty, or when device.ini is missing. Otherwise
  // returns the lower-case connect value from [device], or "yes" when there is none.
  std::string ConnectMode() {
    const char* root = getenv(kRootVariable);
    if (!root || !*root) return "none";
    // A changed root, or the first use when root_ is still empty, drops every handle and pending
    // install tied to the previous folder.
    if (root_ != root) {
      // Another device: nothing of the last one stays open or pending.
      for (auto& [id, f] : files_) close(f.fd);
      files_.clear();
      finds_.clear();
      keys_.clear();
      pending_.clear();
      root_ = root;
    }
    std::error_code ec;
    if (!fs::is_regular_file(root_ / "device.ini", ec)) return "none";
    Ini config = ReadIni(root_ / "device.ini");
    const std::string* mode = FindValue(FindSection(config, "device"), "connect");
    // The fs folder is made only once device.ini is known to exist.
    fs::create_directories(FsRoot(), ec);
    return mode ? Lower(*mode) : "yes";
  }

  void CloseEvent() {
    if (event_ >= 0) close(event_);
    event_ = -1;
  }

  fs::path FsRoot() const { return root_ / "fs"; }
  fs::path RegistryFile() const { return root_ / "registry.ini"; }

  // The host path of a device path, each component matched without regard to letter case as the
  // device does; key is the lower-case normalised device path. Empty when the path would leave
  // the device's root.
  std::optional<fs::path> Resolve(const char16_t* name, std::string* key) {
    if (!name) return std::nullopt;
    std::string text = ToUtf8(name);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    // Both separators split the path. Empty parts from doubled or leading separators are dropped.
    for (char c : text) {
      if (c == '\\' || c == '/') {
        if (!part.empty()) parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) parts.push_back(part);
    std::vector<std::string> clean;
    for (const std::string& p : parts) {
      if (p == ".") continue;
      // ".." removes the previous part, but above the root it fails. "\a\..\b" gives "\b", while
      // "\a\..\..\b" gives nothing.
      if (p == "..") {
        if (clean.empty()) return std::nullopt;
        clean.pop_back();
        continue;
      }
      clean.push_back(p);
    }
    fs::path host = FsRoot();
    std::string device;
    std::error_code ec;
    for (std::string p : clean) {
      // When the exact spelling is missing, the first directory entry equal to it without regard
      // to case is used. If there is none, the caller's spelling is kept, so a new file gets it.
      if (!fs::exists(host / p, ec) && fs::is_directory(host, ec)) {
        for (const auto& e : fs::directory_iterator(host, ec))
          if (SameName(e.path().filename().string(), p)) {
            p = e.path().filename().string();
            break;
          }
      }
      host /= p;
      // The device path uses the spelling actually found and is lowered for the key. For example,
      // "temp\A.TXT" with an existing Temp/a.txt gives key "\temp\a.txt". An empty path gives
      // FsRoot and key "".
      device += "\\" + p;
    }
    if (key) *key = Lower(device);
    return host;
  }

  // The base attribute is folder or normal. Every [attributes] entry whose normalised name equals
  // key ORs in its value, read with base 0 so "0x100" and "256" both work.
  DWORD Attributes(const std::string& key, bool isDir) {
    DWORD a = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    Ini config = ReadIni(root_ / "device.ini");
    if (const Section* s = FindSection(config, "attributes"))
      for (const auto& [k, v] : s->values) {
        std::string name = Lower(k);
        std::replace(name.begin(), name.end(), '/', '\\');
        if (!name.empty() && name[0] != '\\') name = "\\" + name;
        if (name == key) a |= static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 0));
      }
    return a;
  }

  // Each side's access needs the other side's sharing. A holder of read with read sharing allows a
  // new read-only open that shares reading, but refuses any write.
  bool Conflicts(DWORD heldAccess, DWORD heldShare, DWORD access, DWORD share) const {
    return ((access & GENERIC_READ) && !(heldShare & FILE_SHARE_READ)) ||
           ((access & GENERIC_WRITE) && !(heldShare & FILE_SHARE_WRITE)) ||
           ((heldAccess & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
           ((heldAccess & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE));
  }

  // A running program holds its file for reading with read sharing, as an executing image is
  // held; a delete (access 0, no sharing) is refused by any holder.
  bool ShareAllows(const std::string& key, DWORD access, DWORD share) {
    // A delete is asked for with access 0 and share 0, and it conflicts with every holder.
    const bool deleting = access == 0 && share == 0;
    for (const auto& [id, f] : files_)
      if (f.key == key && (deleting || Conflicts(f.access, f.share, access, share))) return false;
    Ini config = ReadIni(root_ / "device.ini");
    if (const Section* s = FindSection(config, "in-use"))
      for (const auto& [k, v] : s->values) {
        std::string name = Lower(k);
        if (!name.empty() && name[0] != '\\') name = "\\" + name;
        // An in-use entry, unless its value is "0", acts as a holder with read access and read
        // sharing.
        if (name == key && v != "0" && (deleting || Conflicts(GENERIC_READ, FILE_SHARE_READ, access, share)))
          return false;
      }
    return true;
  }

  // Separators at either end of sub are removed, so an empty or all-separator sub gives the base
  // itself.
  static std::string JoinKey(const std::string& base, std::string sub) {
    std::replace(sub.begin(), sub.end(), '/', '\\');
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    return sub.empty() ? base : base + "\\" + sub;
  }

  // Predefined roots map to section-name prefixes, and any other key must be an open key handle.
  bool KeyName(HKEY key, std::string& name) {
    if (key == HKEY_CURRENT_USER) return name = "HKEY_CURRENT_USER", true;
    if (key == HKEY_LOCAL_MACHINE) return name = "HKEY_LOCAL_MACHINE", true;
    auto it = keys_.find(reinterpret_cast<uintptr_t>(key));
    if (it == keys_.end()) return false;
    name = it->second;
    return true;
  }

  // Sizes are in bytes including the terminator, so "1.0" needs (3 + 1) * 2 = 8. Data without a
  // size is an error, while no data gives just the size. A size that is too small gives
  // ERROR_MORE_DATA together with the size needed.
  static LONG CopyString(const std::u16string& value, DWORD* type, uint8_t* data, DWORD* size) {
    if (type) *type = REG_SZ;
    const DWORD need = static_cast<DWORD>((value.size() + 1) * 2);
    if (!size) return data ? static_cast<LONG>(ERROR_INVALID_PARAMETER) : ERROR_SUCCESS;
    if (!data) {
      *size = need;
      return ERROR_SUCCESS;
    }
    if (*size < need) {
      *size = need;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(data, value.c_str(), need);
    *size = need;
    return ERROR_SUCCESS;
  }

  // Works like SetValue without its argument checks, and a failed write of the file is ignored.
  void SetRegistryString(const std::string& key, const std::string& name, const std::string& value) {
    Ini reg = ReadIni(RegistryFile());
    Section* s = FindSection(reg, key);
    if (!s) reg.push_back({key, {}}), s = &reg.back();
    bool replaced = false;
    for (auto& [k, v] : s->values)
      if (SameName(k, name)) v = value, replaced = true;
    if (!replaced) s->values.emplace_back(name, value);
    WriteIni(RegistryFile(), reg);
  }

  // The installer's work: the program's folder with its program, and the two values it writes.
  void Install() {
    Ini config = ReadIni(root_ / "device.ini");
    const Section* s = FindSection(config, "installer");
    const std::string* folder = FindValue(s, "folder");
    // The [installer] folder value, or the default folder when it has none.
    const std::string target = folder ? *folder : kDefaultInstallFolder;
    std::error_code ec;
    // A target that would leave the device root installs nothing.
    const auto path = Resolve(ToUtf16(target).c_str(), nullptr);
    if (!path) return;
    fs::create_directories(*path, ec);
    // Creates or overwrites the program file with short fixed content.
    std::ofstream(*path / "zorlook.exe", std::ios::binary) << "zorlook";
    // Each registry value is written only when [installer] gives it; the keys and value names are
    // fixed.
    if (const std::string* dir = FindValue(s, "InstallDir"))
      SetRegistryString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Zorv Zorv", "InstallDir", *dir);
    if (const std::string* version = FindValue(s, "Version"))
      SetRegistryString("HKEY_CURRENT_USER\\SOFTWARE\\ZORV\\zorlook", "Version", *version);
  }

  // The device folder in use. It stays empty until ConnectMode first sees the variable set.
  fs::path root_;
  // The InitEx eventfd, or -1 when there is none.
  int event_ = -1;
  bool connected_ = false;
  // The next handle id, shared by files, searches and keys.
  uintptr_t next_ = 0x1000;
  std::map<uintptr_t, OpenFile> files_;
  std::map<uintptr_t, FindList> finds_;
  std::map<uintptr_t, std::string> keys_;
  std::vector<PendingInstall> pending_;
};

// A single device per process, created on first use.
Device& TheDevice() {
  static Device device;  // lives until the library is unloaded
  return device;
}

// Runs f on the device with its lock held, so every entry point sees the device state one call at
// a time.
template <class F>
auto Locked(F f) {
  Device& d = TheDevice();
  std::lock_guard<std::mutex> lock(d.mu);
  return f(d);
}

}  // namespace

// C linkage and default visibility, so the binding can find each entry point by its plain name.
#define RAPI_EXPORT extern "C" __attribute__((visibility("default")))

RAPI_EXPORT HRESULT CeRapiInit() {
  return Locked([](Device& d) { return d.Init(); });
}
RAPI_EXPORT HRESULT CeRapiInitEx(RAPIINIT* init) {
  return Locked([&](Device& d) { return d.InitEx(init); });
}
RAPI_EXPORT HRESULT CeRapiUninit() {
  return Locked([](Device& d) { return d.Uninit(); });
}
// Read under the lock. It reflects the last failure of any thread's call.
RAPI_EXPORT DWORD CeGetLastError() {
  return Locked([](Device& d) { return d.lastError; });
}
// Security, attributes and template arguments are ignored.
RAPI_EXPORT HANDLE CeCreateFile(const WCHAR* name, DWORD access, DWORD share, void*, DWORD disposition, DWORD,
                                HANDLE) {
  return Locked([&](Device& d) { return d.CreateFile(name, access, share, disposition); });
}
RAPI_EXPORT BOOL CeCloseHandle(HANDLE h) {
  return Locked([&](Device& d) { return d.CloseHandle(h); });
}
RAPI_EXPORT BOOL CeWriteFile(HANDLE h, const void* data, DWORD count, DWORD* written, void*) {
  return Locked([&](Device& d) { return d.Write(h, data, count, written); });
}
RAPI_EXPORT BOOL CeReadFile(HANDLE h, void* data, DWORD count, DWORD* read, void*) {
  return Locked([&](Device& d) { return d.Read(h, data, count, read); });
}
// Only the application, the command line and the process record are used.
RAPI_EXPORT BOOL CeCreateProcess(const WCHAR* application, const WCHAR* commandLine, void*, void*, BOOL, DWORD, void*,
                                 WCHAR*, void*, PROCESS_INFORMATION* info) {
  return Locked([&](Device& d) { return d.CreateProcess(application, commandLine, info); });
}
RAPI_EXPORT DWORD CeGetTempPath(DWORD length, WCHAR* buffer) {
  return Locked([&](Device& d) { return d.GetTempPath(length, buffer); });
}
RAPI_EXPORT BOOL CeCreateDirectory(const WCHAR* path, void*) {
  return Locked([&](Device& d) { return d.CreateDirectory(path); });
}
RAPI_EXPORT BOOL CeDeleteFile(const WCHAR* path) {
  return Locked([&](Device& d) { return d.DeleteFile(path); });
}
RAPI_EXPORT HANDLE CeFindFirstFile(const WCHAR* pattern, CE_FIND_DATA* data) {
  return Locked([&](Device& d) { return d.FindFirst(pattern, data); });
}
RAPI_EXPORT BOOL CeFindNextFile(HANDLE h, CE_FIND_DATA* data) {
  return Locked([&](Device& d) { return d.FindNext(h, data); });
}
RAPI_EXPORT BOOL CeFindClose(HANDLE h) {
  return Locked([&](Device& d) { return d.FindClose(h); });
}
// The folder argument is ignored; see DiskFree.
RAPI_EXPORT BOOL CeGetDiskFreeSpaceEx(const WCHAR*, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                                      ULARGE_INTEGER* totalFree) {
  return Locked([&](Device& d) { return d.DiskFree(freeToCaller, total, totalFree); });
}
// Never creates the key; the options and access arguments are ignored.
RAPI_EXPORT LONG CeRegOpenKeyEx(HKEY key, const WCHAR* subKey, DWORD, DWORD, HKEY* result) {
  return Locked([&](Device& d) { return d.OpenKey(key, subKey, result, false, nullptr); });
}
RAPI_EXPORT LONG CeRegCreateKeyEx(HKEY key, const WCHAR* subKey, DWORD, WCHAR*, DWORD, DWORD, void*, HKEY* result,
                                  DWORD* disposition) {
  return Locked([&](Device& d) { return d.OpenKey(key, subKey, result, true, disposition); });
}
RAPI_EXPORT LONG CeRegCloseKey(HKEY key) {
  return Locked([&](Device& d) { return d.CloseKey(key); });
}
RAPI_EXPORT LONG CeRegQueryValueEx(HKEY key, const WCHAR* name, DWORD*, DWORD* type, uint8_t* data, DWORD* size) {
  return Locked([&](Device& d) { return d.QueryValue(key, name, type, data, size); });
}
RAPI_EXPORT LONG CeRegSetValueEx(HKEY key, const WCHAR* name, DWORD, DWORD type, const uint8_t* data, DWORD size) {
  return Locked([&](Device& d) { return d.SetValue(key, name, type, data, size); });
}
#ifndef ZORV_RAPI_LEAVE_OUT_ENUM
// Built only when ZORV_RAPI_LEAVE_OUT_ENUM is not defined.
RAPI_EXPORT LONG CeRegEnumValue(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD*, DWORD* type,
                                uint8_t* data, DWORD* size) {
  return Locked([&](Device& d) { return d.EnumValue(key, index, name, nameLength, type, data, size); });
}
#endif
