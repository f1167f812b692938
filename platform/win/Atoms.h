#pragma once
// Global atoms: short texts shared by number. The table lives in the receiving process: a
// process that found another instance's window (and runs no window server of its own) adds
// its atoms there, so that the instance can read and delete them; otherwise atoms are added
// to this process's own table. Names are compared exactly (paths differ by letter case here).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using ATOM = uint16_t;

// 0 when the name is empty, longer than 255 characters, or the table is full. Adding a name
// that is already there returns its atom and counts one more reference.
ATOM GlobalAddAtomW(const char16_t* name);
ATOM GlobalAddAtom(const char* name);  // system code page
// Copies at most size-1 characters and a terminating zero; returns the number copied, or 0
// when there is no such atom.
uint32_t GlobalGetAtomNameW(ATOM atom, char16_t* buffer, int size);
uint32_t GlobalGetAtomName(ATOM atom, char* buffer, int size);
// Drops one reference; the atom goes with its last one. 0 on success, else the atom.
ATOM GlobalDeleteAtom(ATOM atom);

namespace win {

// The table of this process.
ATOM AddLocalAtom(std::u16string_view name);

// Where GlobalAddAtom sends names instead of the local table (set by the single-instance
// layer while this process talks to another instance); an empty function means local.
void SetAtomForwarder(std::function<ATOM(std::u16string_view)> forwarder);

}  // namespace win
