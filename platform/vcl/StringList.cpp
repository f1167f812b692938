/*
 * Implements the string-list interface once for byte strings and once for wide strings.
 * BasicStrings builds name=value lookup, text splitting and joining, copying and file input/output
 * out of a few virtual primitives: Count, Get, InsertObject, Delete and GetObject. BasicStringList
 * supplies those primitives over a vector of text/object pairs. A sorted list keeps the vector in
 * CompareStrings order, so adds go through a binary search, while positional inserts and Put
 * throw. Both searching and sorting use the comparison chosen by the case-sensitivity flag, which
 * is why changing that flag re-sorts the list.
 */
#include "platform/vcl/StringList.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace vcl {
namespace {

// Builds an S from an ASCII literal by widening each char in turn, so one literal serves both char
// and char16_t strings.
template <class S>
S Lit(const char* ascii) {
  return S(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Maps every byte to its lower-case byte by running each single byte through AnsiLowerCase; a
// result that is not exactly one byte leaves the byte as it was. The table is built on first use
// and then shared.
const std::array<unsigned char, 256>& AnsiLowerTable() {
  static const auto table = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
      AnsiString lower = AnsiLowerCase(AnsiString(1, static_cast<char>(i)));
      t[i] = lower.size() == 1 ? static_cast<unsigned char>(lower[0]) : static_cast<unsigned char>(i);
    }
    return t;
  }();
  return table;
}

// Reduces any difference to -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Compares byte by byte through the lower-case table, so "Abc" and "aBC" are equal. When one
// string is a prefix of the other, the shorter one sorts first: "ab" against "abc" gives -1.
int CompareIgnoringCase(const AnsiString& a, const AnsiString& b) {
  const auto& t = AnsiLowerTable();
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = t[static_cast<unsigned char>(a[i])] - t[static_cast<unsigned char>(b[i])];
    if (d) return Sign(d);
  }
  return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

// Lower-cases both whole strings, then compares their code units.
int CompareIgnoringCase(const WideString& a, const WideString& b) {
  return Sign(WideLowerCase(a).compare(WideLowerCase(b)));
}

template <class S>
int CompareOrdinal(const S& a, const S& b) {
  return Sign(a.compare(b));
}

}  // namespace

// ---- BasicStrings ----

template <class S>
void BasicStrings<S>::CheckIndex(int index, int count) const {
  // count is the number of valid positions: callers pass Count() to address an existing item and
  // Count()+1 to also allow inserting at the end.
  if (index < 0 || index >= count) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

template <class S>
void BasicStrings<S>::Put(int index, const S& s) {
  // The object is read before Delete removes the item, then handed to the reinserted text.
  TObject* obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

template <class S>
TObject* BasicStrings<S>::GetObject(int) const {
  return nullptr;
}

template <class S>
void BasicStrings<S>::PutObject(int, TObject*) {}

template <class S>
int BasicStrings<S>::AddObject(const S& s, TObject* obj) {
  // Appends by inserting at Count(), the one position past the end that an insert accepts.
  int index = Count();
  InsertObject(index, s, obj);
  return index;
}

template <class S>
int BasicStrings<S>::CompareStrings(const S& a, const S& b) const {
  return CompareIgnoringCase(a, b);
}

template <class S>
int BasicStrings<S>::IndexOf(const S& s) const {
  // Linear scan using the list's own comparison, so case is ignored unless CompareStrings is
  // overridden.
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

template <class S>
int BasicStrings<S>::IndexOfObject(TObject* obj) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

template <class S>
S BasicStrings<S>::Names(int index) const {
  S line = Get(index);
  // Only the first '=' splits the line: for "a=b=c" the name is "a" and the value is "b=c".
  auto eq = line.find(static_cast<typename S::value_type>('='));
  return eq == S::npos ? S() : line.substr(0, eq);
}

template <class S>
S BasicStrings<S>::ValueFromIndex(int index) const {
  S line = Get(index);
  auto eq = line.find(static_cast<typename S::value_type>('='));
  return eq == S::npos ? S() : line.substr(eq + 1);
}

template <class S>
int BasicStrings<S>::IndexOfName(const S& name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    S line = Get(i);
    auto eq = line.find(static_cast<typename S::value_type>('='));
    // Lines without '=' never match, even when name is empty.
    if (eq != S::npos && CompareStrings(line.substr(0, eq), name) == 0) return i;
  }
  return -1;
}

template <class S>
S BasicStrings<S>::Values(const S& name) const {
  int i = IndexOfName(name);
  return i < 0 ? S() : ValueFromIndex(i);
}

template <class S>
void BasicStrings<S>::SetValues(const S& name, const S& value) {
  int i = IndexOfName(name);
  // An empty value removes the line rather than storing "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  S line = name + static_cast<typename S::value_type>('=') + value;
  // An existing line is replaced through ReplaceLine, so a sorted list can move it to where the
  // new text sorts.
  if (i < 0) Add(line);
  else ReplaceLine(i, line);
}

template <class S>
S BasicStrings<S>::Text() const {
  S out;
  const S crlf = Lit<S>("\r\n");
  for (int i = 0, n = Count(); i < n; ++i) {
    out += Get(i);
    out += crlf;
  }
  return out;
}

template <class S>
void BasicStrings<S>::SetText(const S& text) {
  using C = typename S::value_type;
  // Clears first, so the lines of text replace the list's contents rather than adding to them.
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    size_t start = p;
    while (p < text.size() && text[p] != C('\r') && text[p] != C('\n')) ++p;
    // "a\r\nb\n" gives "a" and "b"; "\n\n" gives two empty lines; an empty text gives none. A CR
    // LF pair counts as one break, but LF followed by CR counts as two.
    Add(text.substr(start, p - start));
    if (p < text.size() && text[p] == C('\r')) ++p;
    if (p < text.size() && text[p] == C('\n')) ++p;
  }
}

template <class S>
void BasicStrings<S>::Assign(const BasicStrings& other) {
  // Assigning a list to itself returns early; otherwise Clear would empty the source before it is
  // copied.
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

template <class S>
void BasicStrings<S>::AddStrings(const BasicStrings& other) {
  // Goes through AddObject, so a sorted destination places each text itself and applies its
  // duplicate rule.
  for (int i = 0, n = other.Count(); i < n; ++i) AddObject(other.Get(i), other.GetObject(i));
}

template <class S>
bool BasicStrings<S>::LoadFromFile(const std::filesystem::path& path)
  requires std::is_same_v<S, AnsiString>
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // Reads the whole file as raw bytes; the list is only replaced after the read has succeeded.
  S bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return false;
  SetText(bytes);
  return true;
}

template <class S>
bool BasicStrings<S>::SaveToFile(const std::filesystem::path& path) const
  requires std::is_same_v<S, AnsiString>
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  S bytes = Text();
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed final flush show up in the result.
  f.close();
  return !f.fail();
}

// ---- BasicStringList ----

template <class S>
S BasicStringList<S>::Get(int index) const {
  this->CheckIndex(index, Count());
  return items_[index].text;
}

template <class S>
void BasicStringList<S>::Put(int index, const S& s) {
  // Put refuses sorted lists because a text changed in place could break the order; ReplaceLine
  // moves the line instead.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  this->CheckIndex(index, Count());
  items_[index].text = s;
}

template <class S>
TObject* BasicStringList<S>::GetObject(int index) const {
  this->CheckIndex(index, Count());
  return items_[index].obj;
}

template <class S>
void BasicStringList<S>::PutObject(int index, TObject* obj) {
  this->CheckIndex(index, Count());
  items_[index].obj = obj;
}

template <class S>
void BasicStringList<S>::InsertObject(int index, const S& s, TObject* obj) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  this->CheckIndex(index, Count() + 1);
  items_.insert(items_.begin() + index, Item{s, obj});
}

template <class S>
void BasicStringList<S>::Delete(int index) {
  this->CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
}

template <class S>
int BasicStringList<S>::AddObject(const S& s, TObject* obj) {
  // An unsorted list appends at the end and returns the last index.
  if (!sorted_) {
    items_.push_back(Item{s, obj});
    return Count() - 1;
  }
  int index;
  // Find leaves index at the first equal text, or where s would go. With dupAccept the new copy is
  // therefore inserted before its equal twins.
  if (Find(s, index)) {
    // dupIgnore returns the existing item's index without adding anything.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, Item{s, obj});
  return index;
}

template <class S>
int BasicStringList<S>::IndexOf(const S& s) const {
  // An unsorted list falls back to the linear scan.
  if (!sorted_) return BasicStrings<S>::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

template <class S>
bool BasicStringList<S>::Find(const S& s, int& index) const {
  // Lower-bound binary search over [lo, hi). For the texts "a","c","c" and s "c" it ends with lo 1
  // and returns true; for s "b" it also ends with lo 1 but returns false.
  int lo = 0, hi = Count();
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[mid].text, s) < 0) lo = mid + 1;
    else hi = mid;
  }
  index = lo;
  return lo < Count() && CompareStrings(items_[lo].text, s) == 0;
}

template <class S>
void BasicStringList<S>::Sort() {
  // stable_sort keeps equal texts in their previous relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

template <class S>
void BasicStringList<S>::SetSorted(bool v) {
  // Turning sorting on sorts the list first; turning it off keeps the current order.
  if (v && !sorted_) Sort();
  sorted_ = v;
}

template <class S>
void BasicStringList<S>::SetCaseSensitive(bool v) {
  if (v == caseSensitive_) return;
  caseSensitive_ = v;
  // Item order depends on the comparison, so a sorted list is re-sorted whenever the comparison
  // changes.
  if (sorted_) Sort();
}

template <class S>
void BasicStringList<S>::ReplaceLine(int index, const S& line) {
  if (!sorted_) return BasicStrings<S>::ReplaceLine(index, line);
  // A sorted list does not take a text in place: the line goes where it sorts.
  TObject* obj = GetObject(index);
  Delete(index);
  AddObject(line, obj);
}

template <class S>
int BasicStringList<S>::CompareStrings(const S& a, const S& b) const {
  // Case-sensitive lists compare code units directly.
  return caseSensitive_ ? CompareOrdinal(a, b) : CompareIgnoringCase(a, b);
}

template class BasicStrings<AnsiString>;
template class BasicStrings<WideString>;
template class BasicStringList<AnsiString>;
template class BasicStringList<WideString>;

}  // namespace vcl
