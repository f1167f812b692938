#pragma once
// The wrong-answer choice written out plainly, word after word as the store's rules read, for the
// tests that compare the store's quick choice with it; and a seeded dictionary that gives the
// choice something to chew on: words built from a few shared syllables (so many read alike), a
// few long phrases sharing long pieces, phrases with blanks, the leading "to "/"der " forms, upper
// case and accented letters, duplicates, other learners' words, deleted words, words without an
// own-language text, shared meanings and pronunciations with and without the marks and "*".
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "client/lessons/store/DataTools.h"

namespace plainchoice {

inline AnsiString WrittenKey(const TDic& word) {
  AnsiString key = vcl::WideToAnsi(word.Dst.LowerText);
  for (const char* prefix : {"to ", "der ", "die ", "das "})
    if (key.rfind(prefix, 0) == 0) key.erase(0, std::char_traits<char>::length(prefix));
  return key;
}

inline bool Unsure(const WideString& pronunciation) { return pronunciation.find(u'*') != WideString::npos; }

// The five ranked word ids of a choice, best first, 0 where there were fewer.
inline std::array<int64_t, 5> Rank(const TDataTools& store, int64_t askedWordId, int32_t userLangId, bool bySound) {
  const TWordList& words = store.GetWordList();
  const TDic* asked = nullptr;
  for (const TDic& word : words)
    if (word.Id == askedWordId) {
      asked = &word;
      break;
    }
  if (bySound && asked && (asked->Dst.Pronunciation.empty() || Unsure(asked->Dst.Pronunciation))) bySound = false;
  AnsiString askedKey;
  if (bySound) askedKey = TDataTools::PronunciationKey(asked ? asked->Dst.Pronunciation : WideString());
  else if (asked) askedKey = WrittenKey(*asked);

  struct Entry {
    int32_t score = 0;
    int64_t id = 0;
    AnsiString key;
  };
  std::array<Entry, 5> table;
  for (const TDic& word : words) {
    if (word.UserLangId != 0 && word.UserLangId != userLangId) continue;
    if (word.Deleted || word.Src.empty()) continue;
    AnsiString key;
    if (bySound) {
      if (word.Dst.Pronunciation.empty() || Unsure(word.Dst.Pronunciation)) continue;
      key = TDataTools::PronunciationKey(word.Dst.Pronunciation);
    } else {
      if (word.Dst.Text.empty()) continue;
      key = WrittenKey(word);
    }
    if (key == askedKey) continue;
    bool held = false;
    for (const Entry& e : table) held = held || e.key == key;
    if (held) continue;
    bool sharesMeaning = false;
    if (asked)
      for (const TSrc& own : word.Src)
        for (const TSrc& askedOwn : asked->Src) sharesMeaning = sharesMeaning || own.Text == askedOwn.Text;
    if (sharesMeaning) continue;
    const int32_t score = TDataTools::MatchScore(askedKey, key);
    for (size_t r = 0; r < table.size(); ++r) {
      if (table[r].score < score) {
        for (size_t k = table.size() - 1; k > r; --k) table[k] = table[k - 1];
        table[r] = Entry{score, word.Id, key};
        break;
      }
    }
  }
  std::array<int64_t, 5> ids{};
  for (size_t r = 0; r < table.size(); ++r) ids[r] = table[r].id;
  return ids;
}

// The three outputs drawn from the ranks with the generator.
inline std::array<int64_t, 3> Draw(const std::array<int64_t, 5>& ranks, const std::function<int32_t(int32_t)>& random) {
  static const int kFive[10][3] = {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                                   {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
  static const int kFour[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  const int* triple = kFive[0];
  if (ranks[4] != 0) triple = kFive[random(10)];
  else if (ranks[3] != 0) triple = kFour[random(4)];
  return {ranks[static_cast<size_t>(triple[0])], ranks[static_cast<size_t>(triple[1])],
          ranks[static_cast<size_t>(triple[2])]};
}

// Adds count seeded words owned by me, by nobody (0) or by other, numbered from first; returns
// their ids in list order.
inline std::vector<int64_t> SeedWords(TDataTools& store, uint32_t seed, int count, int32_t me, int32_t other,
                                      int64_t first = 1000) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  static const char* const kSyllables[] = {"ka", "ter", "bo", "lin", "mu", "se", "dra", "pi",
                                           "on", "gu", "Vel", "ő", "ré", "st", "a", "x"};
  static const char* const kLong = "abcdefghijklmnopqrstuvwxyz0123456789";  // long shared pieces
  static const char* const kOwn[] = {"ház", "kert", "fa", "víz", "ég", "föld", "kő", "út", "nap", "hold", "tó", "hegy"};
  static const char* const kSounds[] = {"k", "A", "T", "e", "O", "U", "S", "R", "m", "n", " ", "1", "a", "b", "d"};
  auto word = [&] {
    std::string w;
    const int syllables = 1 + pick(6);
    for (int s = 0; s < syllables; ++s) w += kSyllables[pick(16)];
    return w;
  };
  std::vector<int64_t> ids;
  std::vector<std::string> made;
  for (int k = 0; k < count; ++k) {
    std::string text;
    const int shape = pick(20);
    if (shape == 0 && !made.empty()) {
      text = made[static_cast<size_t>(pick(static_cast<int>(made.size())))];  // reads as an earlier word
    } else if (shape == 1) {
      text = std::string(kLong).substr(static_cast<size_t>(pick(3)), static_cast<size_t>(30 + pick(6))) + word();
    } else if (shape == 2) {
      const int blanks = 1 + pick(4);
      text = word();
      for (int b = 0; b < blanks; ++b) text += " " + word();
    } else if (shape == 3) {
      text = (pick(2) ? "to " : "der ") + word();
    } else if (shape == 4) {
      text = "";
    } else {
      text = word();
    }
    made.push_back(text);
    std::string sound;
    const int soundShape = pick(8);
    if (soundShape == 1) sound = "*";
    else if (soundShape > 1) {
      const int n = 2 + pick(10);
      for (int s = 0; s < n; ++s) sound += kSounds[pick(15)];
      if (soundShape == 2) sound.insert(static_cast<size_t>(pick(static_cast<int>(sound.size()))), "*");
    }
    const int ownerShape = pick(10);
    const int32_t owner = ownerShape == 0 ? 0 : ownerShape == 1 ? other : me;
    const int64_t id = (int64_t{owner} << 32) + first + k;
    TDic* dic = nullptr;
    store.AddWord(owner, "A1", id, 1, pick(15) == 0, 100, 0, dic);
    store.SetDstTranslation(dic, owner, id, id + (int64_t{1} << 24), vcl::Utf8ToWide(text), vcl::Utf8ToWide(sound), u"", u"", u"",
                            false, 100, 0);
    const int own = pick(12) == 0 ? 0 : 1 + pick(2);
    for (int o = 0; o < own; ++o)
      store.AddSrcTranslation(dic, owner, id, id + (int64_t{2 + o} << 24), vcl::Utf8ToWide(kOwn[pick(12)]), false, 100, 0);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace plainchoice
