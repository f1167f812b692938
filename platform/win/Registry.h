#pragma once
// The registry as per-user files: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are each one file
// under $XDG_CONFIG_HOME/zorv/registry. Key paths use "\" as the program writes them; key and
// value names ignore letter case and keep the case they were created with. Every write is
// a locked read-modify-write of the file, replaced atomically, so two processes can share it.
//
// A string written under HKEY_CURRENT_USER's Run key is also written as an XDG autostart entry,
// and deleting the value removes the entry.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/vcl/Strings.h"

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // The root that the next absolute OpenKey starts from.
  HKEY RootKey = HKEY_CURRENT_USER;

  // Opens a key. A path that begins with "\" starts at RootKey; any other path starts at the
  // open key when there is one, else at RootKey. With canCreate the key and its missing
  // parents are made. False when the key does not exist (or cannot be made).
  bool OpenKey(const AnsiString& key, bool canCreate);
  // Opens an existing key for reading only; writes to it throw.
  bool OpenKeyReadOnly(const AnsiString& key);
  void CloseKey();
  // The open key's path below its root, without leading or trailing "\".
  const AnsiString& CurrentPath() const { return path_; }

  bool ValueExists(const AnsiString& name);
  // The string value; empty when it does not exist. Throws when it holds an integer.
  AnsiString ReadString(const AnsiString& name);
  // Throws when the value does not exist or is not an integer.
  int ReadInteger(const AnsiString& name);
  // Throw when no key is open, the key is read-only, or the file cannot be written.
  void WriteString(const AnsiString& name, const AnsiString& value);
  void WriteInteger(const AnsiString& name, int value);
  // True when the value existed and is gone.
  bool DeleteValue(const AnsiString& name);
  // The open key's value names in the order they were made (empty with no open key).
  void GetValueNames(std::vector<AnsiString>& names);

 private:
  void CheckWritable(const AnsiString& name) const;
  bool open_ = false;
  bool readOnly_ = false;
  HKEY root_ = HKEY_CURRENT_USER;
  AnsiString path_;
};
