#pragma once
// String lists: TStrings is the interface (controls' item lists implement it too), TStringList the
// list in memory. Both exist for byte strings (AnsiString) and for wide strings (TWideStrings,
// TWideStringList).
//
// Comparisons are ordinal: case-sensitive lists compare code units; the others compare after
// lower-casing each letter (Hungarian accented letters included).
#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/vcl/Object.h"
#include "platform/vcl/Strings.h"

namespace vcl {

class EStringListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

template <class S>
class BasicStrings : public TObject {
 public:
  virtual int Count() const = 0;
  virtual S Get(int index) const = 0;
  // Replaces the text and keeps the object.
  virtual void Put(int index, const S& s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* obj);
  virtual void InsertObject(int index, const S& s, TObject* obj) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Index of the new item.
  virtual int AddObject(const S& s, TObject* obj);
  // First index whose text equals s under the list's comparison, or -1.
  virtual int IndexOf(const S& s) const;
  // Room for that many items, so that a list filled in a loop grows once; lists that cannot keep
  // room ignore it.
  virtual void SetCapacity(int) {}

  int Add(const S& s) { return AddObject(s, nullptr); }
  void Insert(int index, const S& s) { InsertObject(index, s, nullptr); }
  S Strings(int index) const { return Get(index); }
  void SetStrings(int index, const S& s) { Put(index, s); }
  S operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, TObject* obj) { PutObject(index, obj); }
  int IndexOfObject(TObject* obj) const;

  // name=value lines: the name is the text before the first "=", empty when there is none.
  S Names(int index) const;
  S ValueFromIndex(int index) const;
  int IndexOfName(const S& name) const;
  S Values(const S& name) const;
  // Sets or adds "name=value"; an empty value deletes the line.
  void SetValues(const S& name, const S& value);

  // Every line followed by CR LF.
  S Text() const;
  // Splits at CR LF, CR or LF; a final line break adds no empty line.
  void SetText(const S& text);

  void Assign(const BasicStrings& other);
  void AddStrings(const BasicStrings& other);

  // The bytes of Text, unchanged both ways. False when the file cannot be read or written;
  // a failed load leaves the list as it was.
  bool LoadFromFile(const std::filesystem::path& path)
    requires std::is_same_v<S, AnsiString>;
  bool SaveToFile(const std::filesystem::path& path) const
    requires std::is_same_v<S, AnsiString>;

 protected:
  // Negative, zero or positive; case-insensitive unless a list says otherwise.
  virtual int CompareStrings(const S& a, const S& b) const;
  // Replaces a whole line, keeping its object (Put, unless the list keeps an order).
  virtual void ReplaceLine(int index, const S& line) { Put(index, line); }
  void CheckIndex(int index, int count) const;
};

template <class S>
class BasicStringList : public BasicStrings<S> {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  S Get(int index) const override;
  void Put(int index, const S& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void InsertObject(int index, const S& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override { items_.clear(); }
  int AddObject(const S& s, TObject* obj) override;
  int IndexOf(const S& s) const override;

  // On a sorted list: true when s is there; index is its first position, or where it would go.
  bool Find(const S& s, int& index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  // Applies to a sorted list only: what Add does with a text that is already there.
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);

 protected:
  int CompareStrings(const S& a, const S& b) const override;
  void ReplaceLine(int index, const S& line) override;

 private:
  struct Item {
    S text;
    TObject* obj;
  };
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

using TStrings = BasicStrings<AnsiString>;
using TStringList = BasicStringList<AnsiString>;
using TWideStrings = BasicStrings<WideString>;
using TWideStringList = BasicStringList<WideString>;

extern template class BasicStrings<AnsiString>;
extern template class BasicStrings<WideString>;
extern template class BasicStringList<AnsiString>;
extern template class BasicStringList<WideString>;

}  // namespace vcl
