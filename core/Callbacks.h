#pragma once
// The callback registry: eight slots the host fills, and the parameter lists the library builds
// for each call. Each slot has a schema, the fixed leading parameters of its events; an event
// adds named pairs after them. The list belongs to the one call and is freed when it returns.
#include <cstdarg>
#include <cstdint>

#include "core/zorvqzcore.h"

namespace qzcore {

// Stores the callback in the slot (null empties it). A slot outside 0-7 changes nothing.
void AddCallback(int slot, CoreCallback callback);
CoreCallback GetCallback(int slot);
// The schema number of a slot (-1 outside 0-7).
int SchemaOfSlot(int slot);

// Raises an event: with the slot empty nothing is built and the result is 0. Otherwise the
// slot's schema parameters are taken from the values in schema order (int for int, const char*
// for text, const char16_t* for wide); then each letter of format from the index that equals the
// schema's parameter count takes a name (const char*) and a value: 'd' int, 's' const char*,
// 'w' const char16_t*; any other letter takes one value and adds nothing. The callback runs on
// the calling thread and its result is returned.
int32_t RaiseCallback(int slot, const char* format, ...);
// True while this thread runs a callback: a shutdown asked for there would wait for its own
// thread, or free what the raiser still uses.
bool InsideCallback();

// The list of a schema, its parameters taken from ap; and the operations on lists.
CoreParamList* BuildCoreParams(int schema, va_list* ap);
void FreeCoreParams(CoreParamList* list);
// Adding a name already present replaces that node's value in place; a null string adds nothing.
void AddParamInt(CoreParamList* list, const char* name, intptr_t value);
void AddParamString(CoreParamList* list, const char* name, const char* value);
void AddParamWide(CoreParamList* list, const char* name, const char16_t* value);
const CoreParam* FindParam(const CoreParamList* list, const char* name);

}  // namespace qzcore
