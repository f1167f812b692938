/*
 * Keeps each registry root as a text file, parsed into a Hive that maps case-folded key paths to
 * keys, and builds TRegistry's key and value operations on it. Reads load and parse the whole file
 * on every call. Writes go through Modify, which takes the root's lock file, parses the current
 * content, applies a change and writes the serialized result back atomically. TRegistry stores
 * only the open root, the normalized path and a read-only flag, so nothing is cached between calls
 * and writes by other processes are seen at once.
 */
#include "platform/win/Registry.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "platform/win/Autostart.h"
#include "platform/win/Folders.h"
#include "platform/win/PrivateFiles.h"

namespace fs = std::filesystem;

namespace {

// A value holds either text or a 32-bit integer, chosen by isInteger; the other member is left
// unused.
struct RegValue {
  AnsiString name;
  bool isInteger = false;
  AnsiString text;
  int32_t number = 0;
};

struct RegKey {
  AnsiString path;  // as first created
  std::vector<RegValue> values;
};

// One root: keys by their folded path ("" is the root itself).
struct Hive {
  // Ordered by folded path, so a parent such as "A" sorts before "A\B" and is serialized first.
  std::map<AnsiString, RegKey> keys;
};

// Keys and names match through this fold, while the stored path or name keeps its spelling.
AnsiString Fold(std::string_view s) { return vcl::AnsiUpperCase(s); }

// "\a\\b\" -> "a\b".
AnsiString NormalizePath(std::string_view path) {
  AnsiString out, part;
  auto flush = [&] {
    // Empty parts from leading, trailing or doubled backslashes are dropped, so "\\" and "" both
    // give the root.
    if (part.empty()) return;
    if (!out.empty()) out += '\\';
    out += part;
    part.clear();
  };
  for (char c : path) {
    if (c == '\\') flush();
    else part += c;
  }
  flush();
  return out;
}

// Any root other than the two known ones has no file: Load then gives an empty hive and Modify
// fails.
std::optional<fs::path> HiveFile(HKEY root) {
  const char* name = root == HKEY_CURRENT_USER ? "current_user" : root == HKEY_LOCAL_MACHINE ? "local_machine" : nullptr;
  if (!name) return std::nullopt;
  return win::UserConfigFolder() / "registry" / (std::string(name) + ".reg");
}

// File format, one item a line: "[key path]" opens a key; "name=S<text>" and "name=I<decimal>"
// are its values. Bytes that would break a line or the syntax are written as %XX.
std::string Escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // Backslash is not escaped, so key paths stay readable. '#' is escaped so that no written line
    // can start a comment.
    if (c <= 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' needs two hex digits after it: a trailing "%4" or a "%G1" makes the whole text
    // invalid.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

RegKey& MakeKey(Hive& hive, std::string_view path) {
  // Parents first, as the registry makes them.
  AnsiString norm = NormalizePath(path);
  hive.keys.try_emplace(AnsiString(), RegKey{});
  // For "a\B\c" this makes "A", "A\B" and "A\B\C", each keeping the spelling it had when first
  // made; try_emplace never renames an existing key.
  size_t pos = 0;
  while (true) {
    size_t next = norm.find('\\', pos);
    AnsiString prefix = norm.substr(0, next);
    if (!prefix.empty()) hive.keys.try_emplace(Fold(prefix), RegKey{prefix, {}});
    if (next == AnsiString::npos) break;
    pos = next + 1;
  }
  return hive.keys[Fold(norm)];
}

Hive Parse(const std::string& text) {
  Hive hive;
  RegKey* key = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    // Lines are split on '\n' only, and a last line without one is still read. Blank lines and
    // lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      auto path = Unescape(line.substr(1, line.size() - 2));
      // A header with a bad escape sets key to null, so the values under it are dropped until the
      // next valid header.
      key = path ? &MakeKey(hive, *path) : nullptr;
      continue;
    }
    size_t eq = line.find('=');
    // A value line needs an open key, an '=' and a type letter after it. For "Width=I640", eq is
    // 5, the type is 'I' and data is "640".
    if (!key || eq == std::string_view::npos || eq + 1 >= line.size()) continue;
    auto name = Unescape(line.substr(0, eq));
    std::string_view data = line.substr(eq + 2);
    if (!name) continue;
    RegValue v;
    v.name = *name;
    if (line[eq + 1] == 'S') {
      auto t = Unescape(data);
      if (!t) continue;
      v.text = *t;
    } else if (line[eq + 1] == 'I') {
      v.isInteger = true;
      // from_chars must use the whole data and fit in int32_t, so "12x" or a number out of range
      // drops the line.
      auto r = std::from_chars(data.data(), data.data() + data.size(), v.number);
      if (r.ec != std::errc() || r.ptr != data.data() + data.size()) continue;
    } else {
      continue;
    }
    // Values are appended in file order. A name repeated in the file is kept twice, and FindValue
    // finds the first.
    key->values.push_back(std::move(v));
  }
  return hive;
}

std::string Serialize(const Hive& hive) {
  std::string out = "# zorv registry\n";
  for (const auto& [folded, key] : hive.keys) {
    // The root is written only when it holds values, as "[]", which Parse maps back to the root.
    if (folded.empty() && key.values.empty()) continue;
    out += '[';
    out += Escape(key.path);
    out += "]\n";
    for (const RegValue& v : key.values) {
      out += Escape(v.name);
      if (v.isInteger) {
        out += "=I";
        out += std::to_string(v.number);
      } else {
        out += "=S";
        out += Escape(v.text);
      }
      out += '\n';
    }
  }
  return out;
}

Hive Load(HKEY root) {
  auto file = HiveFile(root);
  if (!file) return {};
  auto text = win::ReadWholeFile(*file);
  return text ? Parse(*text) : Hive{};
}

// Runs change on the current content under the root's lock and stores the result.
// change returns false to leave the file untouched.
bool Modify(HKEY root, const std::function<bool(Hive&)>& change) {
  auto file = HiveFile(root);
  // The configuration folder and the registry folder must both pass their checks before any lock
  // file is made inside them.
  if (!file || !win::EnsureUserConfigFolder() || !win::EnsurePrivateFolder(file->parent_path())) return false;
  // The lock lives on a file beside the hive, because WriteFileAtomic replaces the hive file
  // itself and a lock on the old file would not cover the new one.
  win::FileLock lock(file->string() + ".lock");
  if (!lock.Locked()) return false;
  auto text = win::ReadWholeFile(*file);
  Hive hive = text ? Parse(*text) : Hive{};
  // A change that returns false writes nothing, and Modify then reports false.
  if (!change(hive)) return false;
  return win::WriteFileAtomic(*file, Serialize(hive));
}

const RegKey* FindKey(const Hive& hive, const AnsiString& path) {
  auto it = hive.keys.find(Fold(path));
  if (it != hive.keys.end()) return &it->second;
  static const RegKey emptyRoot;
  return path.empty() ? &emptyRoot : nullptr;  // the root always exists
}

const RegValue* FindValue(const RegKey& key, const AnsiString& name) {
  AnsiString folded = Fold(name);
  for (const RegValue& v : key.values)
    if (Fold(v.name) == folded) return &v;
  return nullptr;
}

void SetValue(Hive& hive, const AnsiString& path, RegValue value) {
  RegKey& key = MakeKey(hive, path);
  AnsiString folded = Fold(value.name);
  for (RegValue& v : key.values) {
    if (Fold(v.name) == folded) {
      value.name = v.name;  // the name keeps its first spelling
      v = std::move(value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

bool IsRunKey(HKEY root, const AnsiString& path) {
  return root == HKEY_CURRENT_USER && Fold(path) == Fold(win::kRunKeyPath);
}

}  // namespace

// A path without a leading backslash is joined to the open key: with "Software\Zorv" open, "Run"
// opens "Software\Zorv\Run" and "" reopens the same key. A leading backslash starts from RootKey
// and is stripped by NormalizePath.
bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
  bool relative = key.empty() || key[0] != '\\';
  HKEY root = relative && open_ ? root_ : RootKey;
  AnsiString path = NormalizePath(relative && open_ ? path_ + "\\" + key : key);
  bool ok;
  // The root is never created, since it always exists. The change writes only when the key is new,
  // so a false from Modify means the key existed or the write failed; a fresh load then tells
  // which.
  if (canCreate && !path.empty()) {
    ok = Modify(root, [&](Hive& hive) {
      bool existed = FindKey(hive, path) != nullptr;
      MakeKey(hive, path);
      return !existed;
    });
    if (!ok) ok = FindKey(Load(root), path) != nullptr;  // it was already there
  } else {
    ok = FindKey(Load(root), path) != nullptr;
  }
  // On failure, any key opened before stays open unchanged.
  if (!ok) return false;
  open_ = true;
  readOnly_ = false;
  root_ = root;
  path_ = path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const AnsiString& key) {
  // readOnly_ is set only after a successful open, so a failed call leaves the previous state.
  if (!OpenKey(key, false)) return false;
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  readOnly_ = false;
  path_.clear();
}

bool TRegistry::ValueExists(const AnsiString& name) {
  if (!open_) return false;
  Hive hive = Load(root_);
  const RegKey* key = FindKey(hive, path_);
  return key && FindValue(*key, name);
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
  if (!open_) return {};
  Hive hive = Load(root_);
  const RegKey* key = FindKey(hive, path_);
  const RegValue* v = key ? FindValue(*key, name) : nullptr;
  if (!v) return {};
  // A missing value reads as empty, but an integer value throws.
  if (v->isInteger) throw ERegistryException("Invalid data type for '" + name + "'");
  return v->text;
}

int TRegistry::ReadInteger(const AnsiString& name) {
  // Unlike ReadString, this throws when no key is open or the value is missing.
  Hive hive = open_ ? Load(root_) : Hive{};
  const RegKey* key = open_ ? FindKey(hive, path_) : nullptr;
  const RegValue* v = key ? FindValue(*key, name) : nullptr;
  if (!v || !v->isInteger) throw ERegistryException("Invalid data type for '" + name + "'");
  return v->number;
}

void TRegistry::CheckWritable(const AnsiString& name) const {
  if (!open_ || readOnly_) throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  CheckWritable(name);
  RegValue v{name, false, value, 0};
  if (!Modify(root_, [&](Hive& hive) {
        SetValue(hive, path_, v);
        return true;
      }))
    throw ERegistryException("Failed to set data for '" + name + "'");
  // The autostart entry is touched only after the registry file was stored; a failed store throws
  // first and leaves both unchanged.
  if (IsRunKey(root_, path_)) win::WriteAutostartEntry(name, value);
}

void TRegistry::WriteInteger(const AnsiString& name, int value) {
  CheckWritable(name);
  RegValue v{name, true, {}, value};
  if (!Modify(root_, [&](Hive& hive) {
        SetValue(hive, path_, v);
        return true;
      }))
    throw ERegistryException("Failed to set data for '" + name + "'");
  // A number is no command: nothing to start at log-in.
  if (IsRunKey(root_, path_)) win::DeleteAutostartEntry(name);
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  if (!open_ || readOnly_) return false;
  bool ok = Modify(root_, [&](Hive& hive) {
    // The key is looked up without MakeKey, so deleting from a key that is absent from the file
    // writes nothing.
    auto it = hive.keys.find(Fold(path_));
    if (it == hive.keys.end()) return false;
    auto& values = it->second.values;
    AnsiString folded = Fold(name);
    for (auto v = values.begin(); v != values.end(); ++v) {
      if (Fold(v->name) == folded) {
        values.erase(v);
        return true;
      }
    }
    return false;
  });
  // No value, no autostart: an entry left over from elsewhere goes as well.
  if (IsRunKey(root_, path_)) win::DeleteAutostartEntry(name);
  return ok;
}

// Names come back in their stored spelling and in file order.
void TRegistry::GetValueNames(std::vector<AnsiString>& names) {
  names.clear();
  if (!open_) return;
  Hive hive = Load(root_);
  if (const RegKey* key = FindKey(hive, path_))
    for (const RegValue& v : key->values) names.push_back(v.name);
}
