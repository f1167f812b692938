#pragma once
// Process-level odds and ends the program takes from the platform: free disk space,
// the process priority class, and the state of the Ctrl and Shift keys.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace win {

// Bytes the user may still write on the file system that holds path (statvfs). A path that
// does not exist yet is measured at its nearest existing parent; an empty one at the current
// folder. ZORV_FREE_DISK_BYTES, set to a decimal number, is reported instead for every path
// (tests of the low-space warning).
std::optional<uint64_t> FreeDiskBytes(const std::filesystem::path& path);

// Where the window layer answers "is this key down?" (virtual-key codes below). Without
// one every key reads as up.
void SetKeyStateProvider(std::function<bool(int virtualKey)> provider);

// The priority class of the whole process, every thread included, as nice values: normal 0,
// idle 19. Idle is only taken when the process may come back to normal afterwards (an
// unprivileged process may not lower its nice value again): otherwise it stays normal.
enum class ProcessPriority { Normal, Idle };
bool SetProcessPriority(ProcessPriority priority);

// The login name of the process's user, from the password database. size holds the buffer's
// length; on success the name and its terminating zero are in buffer and size is their length.
// False when there is no name, or when it does not fit (size then tells the length it needs).
bool GetUserNameA(char* buffer, uint32_t* size);

}  // namespace win

inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;

// The high bit is set while the key is down.
int16_t GetKeyState(int virtualKey);
int16_t GetAsyncKeyState(int virtualKey);

// GetDiskFreeSpace in the platform's shape: free bytes = sectorsPerCluster x bytesPerSector x
// freeClusters. Any output may be null. False when the space cannot be read.
bool GetDiskFreeSpaceW(const char16_t* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters);

// The priority class of the current process.
struct CurrentProcessHandle {};
inline CurrentProcessHandle GetCurrentProcess() { return {}; }
inline constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr uint32_t IDLE_PRIORITY_CLASS = 0x40;
// Nonzero when the class is in effect (see win::SetProcessPriority).
int SetPriorityClass(CurrentProcessHandle process, uint32_t priorityClass);
