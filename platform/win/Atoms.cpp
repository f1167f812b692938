/*
 * Keeps a process-wide, mutex-guarded map from atom numbers (0xC000 to 0xFFFF) to names with
 * reference counts. Adding a name either reuses an existing entry or takes the next free number.
 * GlobalAddAtomW sends the name to a forwarder instead when one is set. Name lookup and deletion
 * use only this local table.
 */
#include "platform/win/Atoms.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/vcl/Strings.h"

namespace {

constexpr size_t kMaxName = 255;
constexpr ATOM kFirst = 0xC000;

struct Entry {
  std::u16string name;
  int refs = 0;
};

struct Table {
  std::mutex mu;
  std::map<ATOM, Entry> atoms;
  ATOM next = kFirst;
  std::function<ATOM(std::u16string_view)> forwarder;
};

Table& T() {
  static Table t;
  return t;
}

}  // namespace

namespace win {

ATOM AddLocalAtom(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxName) return 0;
  Table& t = T();
  std::lock_guard<std::mutex> g(t.mu);
  // A linear search with exact comparison; adding a name again returns the same atom with one more
  // reference.
  for (auto& [atom, e] : t.atoms) {
    if (e.name == name) {
      ++e.refs;
      return atom;
    }
  }
  // The range holds 0x10000 - 0xC000 = 16384 numbers, and once all of them are taken, adding fails
  // with 0.
  if (t.atoms.size() >= 0x10000u - kFirst) return 0;
  // Numbers are handed out round the range, so a deleted atom's number is not reused at once.
  while (t.atoms.count(t.next)) t.next = t.next == 0xFFFF ? kFirst : static_cast<ATOM>(t.next + 1);
  ATOM atom = t.next;
  // Moves past the number just handed out, wrapping from 0xFFFF back to 0xC000.
  t.next = t.next == 0xFFFF ? kFirst : static_cast<ATOM>(t.next + 1);
  t.atoms[atom] = Entry{std::u16string(name), 1};
  return atom;
}

void SetAtomForwarder(std::function<ATOM(std::u16string_view)> forwarder) {
  Table& t = T();
  std::lock_guard<std::mutex> g(t.mu);
  t.forwarder = std::move(forwarder);
}

}  // namespace win

ATOM GlobalAddAtomW(const char16_t* name) {
  if (!name) return 0;
  std::u16string_view text(name);
  std::function<ATOM(std::u16string_view)> forward;
  {
    Table& t = T();
    std::lock_guard<std::mutex> g(t.mu);
    // The forwarder is copied under the lock and called after the lock is released, so it never
    // runs while the table is locked.
    forward = t.forwarder;
  }
  // The forwarded path applies the same length rule as the local table.
  if (forward) return text.empty() || text.size() > kMaxName ? 0 : forward(text);
  return win::AddLocalAtom(text);
}

ATOM GlobalAddAtom(const char* name) {
  if (!name) return 0;
  WideString wide = vcl::AnsiToWide(name);
  return GlobalAddAtomW(wide.c_str());
}

uint32_t GlobalGetAtomNameW(ATOM atom, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  Table& t = T();
  std::lock_guard<std::mutex> g(t.mu);
  auto it = t.atoms.find(atom);
  if (it == t.atoms.end()) return 0;
  // At most size-1 characters fit beside the terminator; with a size of 1, only the terminator is
  // written and 0 is returned.
  size_t n = std::min(it->second.name.size(), static_cast<size_t>(size - 1));
  std::copy_n(it->second.name.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<uint32_t>(n);
}

uint32_t GlobalGetAtomName(ATOM atom, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Has room for the longest possible name plus its terminator, so the wide copy is never cut
  // short.
  char16_t wide[kMaxName + 1];
  uint32_t n = GlobalGetAtomNameW(atom, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
  if (n == 0) return 0;
  AnsiString ansi = vcl::WideToAnsi(std::u16string_view(wide, n));
  size_t copied = std::min(ansi.size(), static_cast<size_t>(size - 1));
  std::copy_n(ansi.data(), copied, buffer);
  buffer[copied] = 0;
  return static_cast<uint32_t>(copied);
}

ATOM GlobalDeleteAtom(ATOM atom) {
  Table& t = T();
  std::lock_guard<std::mutex> g(t.mu);
  auto it = t.atoms.find(atom);
  // An unknown atom is returned unchanged, which signals failure.
  if (it == t.atoms.end()) return atom;
  if (--it->second.refs == 0) t.atoms.erase(it);
  return 0;
}
