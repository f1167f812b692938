/*
 * Holds the host's callbacks in atomic slots and turns each raised event into a linked list of
 * named parameters. The slot picks a schema, the schema fixes which leading values are read from
 * the variadic arguments, and format letters after them add named pairs. Every list owns copies of
 * its strings, and replacing or freeing a node releases its copy according to the node's type. A
 * thread-local depth counts the callbacks running on the current thread.
 */
#include "core/Callbacks.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace qzcore {

namespace {

std::atomic<CoreCallback> g_slots[CB_SLOT_COUNT] = {};

enum Kind { kInt, kText, kWide };
struct SchemaParam {
  const char* name;
  Kind kind;
};
struct Schema {
  int count;
  SchemaParam params[8];
};

// Indexed by schema number; kSlotSchema maps slots 0 and 1 both to schema 2, and no slot maps to
// schema 0 or 1.
const Schema kSchemas[] = {
    {3, {{"remotehost", kText}, {"remoteport", kInt}, {"isgateway", kInt}}},
    {1, {{"option", kInt}}},
    {2, {{"id", kInt}, {"text", kText}}},
    {2, {{"remoteid", kInt}, {"remoteuser", kText}}},
    {1, {{"dlltype", kInt}}},
    {8,
     {{"type", kInt},
      {"localid", kInt},
      {"localname", kText},
      {"remoteid", kInt},
      {"groupid", kInt},
      {"datasize", kInt},
      {"sum", kInt},
      {"data", kText}}},
    {2, {{"id", kInt}, {"filename", kWide}}},
    {1, {{"progress", kInt}}},
    {1, {{"type", kInt}}},
};
constexpr int kSchemaCount = sizeof kSchemas / sizeof kSchemas[0];

// Slot -> schema.
constexpr int kSlotSchema[CB_SLOT_COUNT] = {2, 2, 3, 8, 5, 6, 7, 4};

// Looks the name up and, when it is absent, appends a fresh CPT_NOTSET node at the tail and counts
// it, so the list keeps first-insertion order.
CoreParam* Node(CoreParamList* list, const char* name) {
  for (CoreParam* p = list->first; p; p = p->next)
    if (std::strncmp(p->name, name, sizeof p->name - 1) == 0) return p;
  CoreParam* n = new CoreParam{};
  n->type = CPT_NOTSET;
  std::snprintf(n->name, sizeof n->name, "%s", name);
  CoreParam** tail = &list->first;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  ++list->count;
  return n;
}

// Frees the copy owned by a string or wide-string node; it must run while type still says what
// value holds, that is, before the type is overwritten.
void ClearValue(CoreParam* p) {
  if (p->type == CPT_STRING) delete[] reinterpret_cast<char*>(p->value);
  if (p->type == CPT_WIDESTRING) delete[] reinterpret_cast<char16_t*>(p->value);
  p->value = 0;
}

}  // namespace

void AddCallback(int slot, CoreCallback callback) {
  if (slot < 0 || slot >= CB_SLOT_COUNT) return;
  g_slots[slot].store(callback);
}

CoreCallback GetCallback(int slot) {
  if (slot < 0 || slot >= CB_SLOT_COUNT) return nullptr;
  return g_slots[slot].load();
}

int SchemaOfSlot(int slot) { return slot < 0 || slot >= CB_SLOT_COUNT ? -1 : kSlotSchema[slot]; }

void AddParamInt(CoreParamList* list, const char* name, intptr_t value) {
  if (!list || !name) return;
  CoreParam* p = Node(list, name);
  ClearValue(p);
  p->type = CPT_INTEGER;
  p->value = value;
}

void AddParamString(CoreParamList* list, const char* name, const char* value) {
  if (!list || !name || !value) return;
  const size_t len = std::strlen(value);
  // The copy is made before Node and ClearValue, so a value that is the very string the node
  // already holds is read before it is freed.
  char* copy = new char[len + 1];
  std::memcpy(copy, value, len + 1);
  CoreParam* p = Node(list, name);
  ClearValue(p);
  p->type = CPT_STRING;
  p->value = reinterpret_cast<intptr_t>(copy);
}

void AddParamWide(CoreParamList* list, const char* name, const char16_t* value) {
  if (!list || !name || !value) return;
  const size_t len = std::char_traits<char16_t>::length(value);
  char16_t* copy = new char16_t[len + 1];
  std::memcpy(copy, value, (len + 1) * sizeof(char16_t));
  CoreParam* p = Node(list, name);
  ClearValue(p);
  p->type = CPT_WIDESTRING;
  p->value = reinterpret_cast<intptr_t>(copy);
}

const CoreParam* FindParam(const CoreParamList* list, const char* name) {
  if (!list || !name) return nullptr;
  for (const CoreParam* p = list->first; p; p = p->next)
    if (std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

CoreParamList* BuildCoreParams(int schema, va_list* ap) {
  CoreParamList* list = new CoreParamList{};
  // An unknown schema still returns an empty list, which the caller must free.
  if (schema < 0 || schema >= kSchemaCount) return list;
  const Schema& s = kSchemas[schema];
  for (int i = 0; i < s.count; ++i) {
    const SchemaParam& sp = s.params[i];
    switch (sp.kind) {
      case kInt:
        // Read as int, so callers pass int-sized values; the value is widened to intptr_t when
        // stored.
        AddParamInt(list, sp.name, va_arg(*ap, int));
        break;
      case kText:
        AddParamString(list, sp.name, va_arg(*ap, const char*));
        break;
      case kWide:
        AddParamWide(list, sp.name, va_arg(*ap, const char16_t*));
        break;
    }
  }
  return list;
}

void FreeCoreParams(CoreParamList* list) {
  if (!list) return;
  CoreParam* p = list->first;
  while (p) {
    CoreParam* next = p->next;
    ClearValue(p);
    delete p;
    p = next;
  }
  delete list;
}

namespace {
// How deep this thread is in callbacks (a callback may raise another through an export).
thread_local int t_callbackDepth = 0;
}  // namespace

int32_t RaiseCallback(int slot, const char* format, ...) {
  CoreCallback cb = GetCallback(slot);
  if (!cb) return 0;
  const int schema = kSlotSchema[slot];
  va_list ap;
  va_start(ap, format);
  CoreParamList* list = BuildCoreParams(schema, &ap);
  const size_t fixed = static_cast<size_t>(kSchemas[schema].count);
  const size_t letters = format ? std::strlen(format) : 0;
  // Letters before index fixed are skipped. For example, slot 0 uses schema 2, which has two fixed
  // parameters; with format "ddd" only the third letter reads a name and an int.
  for (size_t i = fixed; i < letters; ++i) {
    switch (format[i]) {
      case 'd': {
        const char* name = va_arg(ap, const char*);
        AddParamInt(list, name, va_arg(ap, int));
        break;
      }
      case 's': {
        const char* name = va_arg(ap, const char*);
        AddParamString(list, name, va_arg(ap, const char*));
        break;
      }
      case 'w': {
        const char* name = va_arg(ap, const char*);
        AddParamWide(list, name, va_arg(ap, const char16_t*));
        break;
      }
      default:
        (void)va_arg(ap, void*);
        break;
    }
  }
  va_end(ap);
  int32_t result;
  {
    // The scope guard restores the depth count even if the callback throws.
    struct Depth {
      Depth() { ++t_callbackDepth; }
      ~Depth() { --t_callbackDepth; }
    } depth;
    result = cb(list);
  }
  // Freed once the callback returns, so the callback must not keep pointers into the list.
  FreeCoreParams(list);
  return result;
}

bool InsideCallback() { return t_callbackDepth > 0; }

}  // namespace qzcore
