// The word search, the topic list and the wrong-answer choice of TDataTools. All of them scan the
// word list in list order, as the pages expect their results ordered; none uses the id index.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>

#include "client/lessons/store/DataTools.h"

namespace {

// The leading articles and "to " that a headword goes without, tried in this order, each once.
template <class C>
std::basic_string_view<C> Headword(std::basic_string_view<C> text) {
  static constexpr C kPrefixes[4][5] = {
      {'t', 'o', ' '}, {'d', 'e', 'r', ' '}, {'d', 'i', 'e', ' '}, {'d', 'a', 's', ' '}};
  for (const C* prefix : kPrefixes) {
    const std::basic_string_view<C> p(prefix);
    if (text.substr(0, p.size()) == p) text.remove_prefix(p.size());
  }
  return text;
}

// Whether a word of text (its start, or a start after a blank) begins with what.
bool HasWordStarting(const WideString& text, const WideString& what) {
  if (text.size() < what.size()) return false;
  for (size_t pos = text.find(what); pos != WideString::npos; pos = text.find(what, pos + 1))
    if (pos == 0 || text[pos - 1] == u' ') return true;
  return false;
}

bool IsOwnOrCommon(int32_t userLangId, int32_t given) { return userLangId == 0 || userLangId == given; }

// The longest common piece of a and b, found first in a and then first in b, scores 2^(length+1);
// the parts before it and after it score on their own. The arithmetic is 32-bit unsigned, so long
// pieces wrap as the shift and the sums do in 32 bits. The runs of common characters are counted
// from the ends backwards, one row of a at a time (row holds the row below), so the last run of
// the greatest length met is the first in a, and in b.
template <class C>
uint32_t Similarity(std::basic_string_view<C> a, std::basic_string_view<C> b, std::vector<uint16_t>& rows) {
  const size_t n = a.size(), m = b.size();
  if (n == 0 || m == 0) return 0;
  rows.assign(2 * (m + 1), 0);
  uint16_t* below = rows.data();
  uint16_t* row = below + (m + 1);
  uint16_t longest = 0;
  size_t at = 0, in = 0;
  for (size_t i = n; i-- > 0;) {
    row[m] = 0;
    for (size_t j = m; j-- > 0;) {
      const uint16_t r = a[i] == b[j] ? static_cast<uint16_t>(below[j + 1] + 1) : 0;
      row[j] = r;
      if (r != 0 && r >= longest) {
        longest = r;
        at = i;
        in = j;
      }
    }
    std::swap(row, below);
  }
  if (longest == 0) return 0;
  const uint32_t piece = uint32_t{2} << (longest % 32u);
  const uint32_t before = Similarity(a.substr(0, at), b.substr(0, in), rows);
  const uint32_t after = Similarity(a.substr(at + longest), b.substr(in + longest), rows);
  return piece + before + after;
}

constexpr size_t kScoredLength = 1023;

template <class C>
int32_t SimilarityOf(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  thread_local std::vector<uint16_t> rows;
  return static_cast<int32_t>(Similarity(a.substr(0, kScoredLength), b.substr(0, kScoredLength), rows));
}

// The written key: the lower-case text in the code page, without its leading "to " or article
// (the code page keeps those letters where they are, so they are taken off before narrowing).
AnsiString WrittenKey(const TDst& dst) { return vcl::WideToAnsi(Headword(std::u16string_view(dst.LowerText))); }

void AppendPronunciationKey(std::u16string_view pronunciation, AnsiString& key) {
  // The notation marks a long sound with "a" (five copies of the next character, the default of a
  // text without any "a"), a shorter one with "b" (four copies) and a doubling with "d".
  bool repeatFive = pronunciation.find(u'a') == std::u16string_view::npos;
  bool repeatFour = false;
  char16_t previous = 0;
  for (const char16_t c : pronunciation) {
    if (c == u'a') {
      repeatFive = true;
    } else if (c == u'b') {
      repeatFour = true;
    } else if (c == u'd') {
      key.push_back(static_cast<char>(previous & 0xFF));
    } else {
      if (c == u' ' || c >= 65) key.append(repeatFour ? 4 : repeatFive ? 5 : 1, static_cast<char>(c & 0xFF));
      repeatFive = repeatFour = false;
    }
    previous = c;
  }
}

bool HasUnsure(const WideString& pronunciation) { return pronunciation.find(u'*') != WideString::npos; }

// The candidate lengths m for which asked × 100 / m (integer division) lies in 50..200: it is at
// least 50 while m <= 2 × asked, at most 200 while 100 × asked < 201 × m.
struct TLengthWindow {
  size_t low, high;
  explicit TLengthWindow(size_t asked) : low(asked * 100 / 201 + 1), high(asked * 2) {}
  bool Holds(size_t m) const { return m >= low && m <= high; }
};

bool BlanksMayMatch(size_t askedBlanks, size_t candidateBlanks) {
  return askedBlanks <= 2 ? candidateBlanks == askedBlanks : candidateBlanks >= 3;
}

// The five best candidates so far, best first; a later word needs a strictly higher score to pass
// an earlier one.
struct TCandidateTable {
  struct Rank {
    int32_t score = 0;
    int64_t id = 0;
    std::string_view key;
  };
  std::array<Rank, 5> ranks;

  bool Holds(std::string_view key) const {
    return std::any_of(ranks.begin(), ranks.end(), [&](const Rank& r) { return r.key == key; });
  }
  void Offer(int32_t score, int64_t id, std::string_view key) {
    auto at = std::find_if(ranks.begin(), ranks.end(), [&](const Rank& r) { return r.score < score; });
    if (at == ranks.end()) return;
    std::move_backward(at, ranks.end() - 1, ranks.end());
    *at = Rank{score, id, key};
  }
  // Nothing scoring at most this enters any more (the ranks are in descending order).
  int32_t Fifth() const { return ranks[4].score; }
  std::array<int64_t, 5> Ids() const {
    std::array<int64_t, 5> ids{};
    for (size_t i = 0; i < ranks.size(); ++i) ids[i] = ranks[i].id;
    return ids;
  }
};

// How many of a key's scored characters fall in each of 32 classes (the low five bits of the
// byte), at most 255. Characters two keys have in common fall in the same class, so the sum over
// the classes of the smaller count is at least their number of common characters.
using TClassCounts = std::array<uint8_t, 32>;

TClassCounts ClassCountsOf(std::string_view scored) {
  TClassCounts counts{};
  for (const unsigned char c : scored)
    if (counts[c & 31u] < 255) ++counts[c & 31u];
  return counts;
}

size_t ClassCommon(const TClassCounts& a, const TClassCounts& b) {
#if defined(__SSE2__)
  const auto* pa = reinterpret_cast<const __m128i*>(a.data());
  const auto* pb = reinterpret_cast<const __m128i*>(b.data());
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_sad_epu8(_mm_min_epu8(_mm_loadu_si128(pa), _mm_loadu_si128(pb)), zero);
  const __m128i high = _mm_sad_epu8(_mm_min_epu8(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1)), zero);
  const __m128i sum = _mm_add_epi64(low, high);
  return static_cast<size_t>(_mm_cvtsi128_si32(sum)) + static_cast<size_t>(_mm_extract_epi16(sum, 4));
#else
  size_t common = 0;
  for (size_t k = 0; k < a.size(); ++k) common += std::min(a[k], b[k]);
  return common;
#endif
}

// A score is a sum of 2^(length+1) over disjoint common pieces, so it is at most 2^(c+1) where c
// counts the characters the two texts have in common (as multisets): one piece of all of them.
// That holds while no sum can wrap, so only for c up to 29; beyond, no bound is claimed.
constexpr size_t kBoundedCommon = 29;
bool CannotBeat(size_t common, int32_t fifth) {
  return common <= kBoundedCommon && (int64_t{2} << common) <= fifth;
}

}  // namespace

// What the choice reads of each word, by list position, made once and kept until the word list
// changes: a scan then touches one small record per word instead of the word's texts.
struct TDataTools::TChoiceKeys {
  struct Entry {
    int64_t id = 0;
    int32_t owner = 0;
    bool usable = false;  // not deleted, has an own-language translation and a key of this kind
    uint32_t offset = 0, length = 0, blanks = 0;
  };
  std::vector<Entry> entries;
  std::vector<TClassCounts> classes;  // by position, of usable entries
  std::string text;  // the keys one after the other
  std::string_view Key(const Entry& e) const { return std::string_view(text).substr(e.offset, e.length); }
};

namespace {

// Ranks the words that could pass for the asked one, in list order: skipped are words of another
// learner, deleted ones, ones without an own-language translation or key, the asked key itself,
// keys already ranked and words sharing a meaning with the asked one (asked may be null: then
// meanings are not compared). Words whose score provably cannot beat the table's fifth are passed
// over before anything of them is compared; what they would have scored could not have entered.
std::array<int64_t, 5> RankByKeys(const TWordList& words, const TDataTools::TChoiceKeys& keys, int32_t userLangId,
                                  const TDic* asked, std::string_view askedKey) {
  TCandidateTable table;
  if (askedKey.empty()) return table.Ids();  // every score is 0
  const size_t n = askedKey.size();
  const TLengthWindow window(n);
  const size_t askedBlanks = static_cast<size_t>(std::count(askedKey.begin(), askedKey.end(), ' '));
  const std::string_view scoredAsked = askedKey.substr(0, kScoredLength);
  const TClassCounts askedClasses = ClassCountsOf(scoredAsked);
  std::array<uint16_t, 256> askedCount{}, taken{};
  for (const unsigned char c : scoredAsked) ++askedCount[c];
  thread_local std::vector<uint16_t> rows;

  for (size_t p = 0; p < keys.entries.size(); ++p) {
    const TDataTools::TChoiceKeys::Entry& e = keys.entries[p];
    if (!e.usable || !IsOwnOrCommon(e.owner, userLangId)) continue;
    if (!window.Holds(e.length) || !BlanksMayMatch(askedBlanks, e.blanks)) continue;
    const int32_t fifth = table.Fifth();
    if (CannotBeat(std::min<size_t>({n, e.length, kScoredLength}), fifth)) continue;
    if (fifth > 0 && CannotBeat(ClassCommon(askedClasses, keys.classes[p]), fifth)) continue;
    const std::string_view key = keys.Key(e);
    const std::string_view scored = key.substr(0, kScoredLength);
    if (fifth > 0) {
      size_t common = 0;
      for (const unsigned char c : scored)
        if (taken[c] < askedCount[c]) ++taken[c], ++common;
      for (const unsigned char c : scored) taken[c] = 0;
      if (CannotBeat(common, fifth)) continue;
    }
    if (key == askedKey || table.Holds(key)) continue;
    // The score before the meanings: most words fall short of the fifth, and their records stay
    // unread.
    const auto score = static_cast<int32_t>(Similarity(scoredAsked, scored, rows));
    if (score <= fifth) continue;
    // A word that shares a meaning with the asked one would be a right answer.
    if (asked) {
      const TDic& word = words[p];
      if (std::any_of(word.Src.begin(), word.Src.end(), [&](const TSrc& own) {
            return std::any_of(asked->Src.begin(), asked->Src.end(),
                               [&](const TSrc& askedOwn) { return askedOwn.Text == own.Text; });
          }))
        continue;
    }
    table.Offer(score, e.id, key);
  }
  return table.Ids();
}

// The first position holding the word id, as a scan of the list meets it; -1 when none.
int32_t PositionByScan(const TDataTools::TChoiceKeys& keys, int64_t wordId) {
  for (size_t p = 0; p < keys.entries.size(); ++p)
    if (keys.entries[p].id == wordId) return static_cast<int32_t>(p);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- search

int32_t TDataTools::HeadwordLength(const WideString& text) {
  return static_cast<int32_t>(Headword(std::u16string_view(text)).size());
}

int32_t TDataTools::CompareHeadwords(const WideString& a, const WideString& b) {
  return vcl::WideCompareText(Headword(std::u16string_view(a)), Headword(std::u16string_view(b)));
}

int32_t TDataTools::SearchWords(int32_t userLangId, bool withDeleted, bool allUsers, const WideString& text,
                                int64_t topicId, std::vector<int64_t>& ids, int32_t capacity, int32_t textLimit) {
  ids.clear();
  if ((text.empty() && topicId == 0) || capacity <= 0) return 0;
  const WideString search = vcl::WideLowerCase(text);
  // A deleted translation stays findable while a lesson still holds it.
  auto skipped = [&](int32_t ownerId, bool deleted, int64_t id) {
    if (!allUsers && !IsOwnOrCommon(ownerId, userLangId)) return true;
    if (deleted && (!withDeleted || !IsItemInLessons || !IsItemInLessons(id))) return true;
    return false;
  };
  if (topicId != 0) EnsureLinkIndex();

  struct Found {
    int64_t id;
    const WideString* text;
    int32_t length;
  };
  std::vector<Found> found;
  for (const TDic& word : words_) {
    if (!allUsers && !IsOwnOrCommon(word.UserLangId, userLangId)) continue;
    if (!withDeleted && word.Deleted) continue;
    if (skipped(word.Dst.UserLangId, word.Dst.Deleted, word.Dst.Id)) continue;
    if (!search.empty()) {
      if (word.Dst.LowerText.empty()) continue;
      bool matched = HasWordStarting(word.Dst.LowerText, search), ownPassed = false;
      for (const TSrc& own : word.Src) {
        if (skipped(own.UserLangId, own.Deleted, own.Id)) continue;
        ownPassed = true;
        if (matched || (matched = HasWordStarting(own.LowerText, search))) break;
      }
      if (!matched || !ownPassed) continue;
    }
    // A deleted link still puts the word in its topic.
    if (topicId != 0 && !linkIndex_.Find({topicId, word.Id})) continue;
    found.push_back({word.Id, &word.Dst.Text, HeadwordLength(word.Dst.Text)});
  }

  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.length < b.length; });
  size_t take = static_cast<size_t>(capacity);
  if (!search.empty() && textLimit > 0 && textLimit < capacity) take = static_cast<size_t>(textLimit);
  take = std::min(take, found.size());
  // The words as long as the last one taken come along, so that no length is cut in half.
  if (take > 0) {
    const int32_t last = found[take - 1].length;
    while (last > 0 && take < found.size() && take < static_cast<size_t>(capacity) && found[take].length == last)
      ++take;
  }
  found.resize(take);
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return CompareHeadwords(*a.text, *b.text) < 0; });
  ids.reserve(found.size());
  for (const Found& f : found) ids.push_back(f.id);
  return static_cast<int32_t>(ids.size());
}

void TDataTools::ListGroups(std::vector<TCsoportInfo>& topics) const {
  topics.clear();
  topics.reserve(groups_.size());
  for (const TCsoport& group : groups_)
    if (!group.Deleted && !group.Name.empty()) topics.push_back({group.Id, group.Name});
  std::stable_sort(topics.begin(), topics.end(), [](const TCsoportInfo& a, const TCsoportInfo& b) {
    return vcl::WideCompareText(a.Name, b.Name) < 0;
  });
}

// ---------------------------------------------------------------- scores

int32_t TDataTools::SimilarityScore(const WideString& a, const WideString& b) {
  return SimilarityOf(std::u16string_view(a), std::u16string_view(b));
}

int32_t TDataTools::SimilarityScore(const AnsiString& a, const AnsiString& b) {
  return SimilarityOf(std::string_view(a), std::string_view(b));
}

int32_t TDataTools::MatchScore(const AnsiString& asked, const AnsiString& candidate) {
  if (asked.empty() || candidate.empty() || !TLengthWindow(asked.size()).Holds(candidate.size())) return 0;
  const auto blanks = [](const AnsiString& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), ' ')); };
  if (!BlanksMayMatch(blanks(asked), blanks(candidate))) return 0;
  return SimilarityScore(asked, candidate);
}

AnsiString TDataTools::PronunciationKey(const WideString& pronunciation) {
  AnsiString key;
  AppendPronunciationKey(pronunciation, key);
  return key;
}

// ---------------------------------------------------------------- wrong answers

std::array<TDataTools::TTriple, 14> TDataTools::MakeChoiceTriples() {
  std::array<TTriple, 14> triples{};
  size_t k = 0;
  for (int8_t of : {5, 4})
    for (int8_t a = 0; a < of; ++a)
      for (int8_t b = a + 1; b < of; ++b)
        for (int8_t c = b + 1; c < of; ++c) triples[k++] = {a, b, c};
  return triples;
}

void TDataTools::ChooseFromRanks(const std::array<int64_t, 5>& ranks, int64_t& wrong1, int64_t& wrong2,
                                 int64_t& wrong3) {
  lastCandidates_ = ranks;
  auto draw = [this](int32_t n) {
    const int32_t r = Random ? Random(n) : 0;
    return r >= 0 && r < n ? r : 0;
  };
  TTriple triple = {0, 1, 2};
  if (ranks[4] != 0)
    triple = triples_[static_cast<size_t>(draw(10))];
  else if (ranks[3] != 0)
    triple = triples_[static_cast<size_t>(10 + draw(4))];
  wrong1 = ranks[static_cast<size_t>(triple[0])];
  wrong2 = ranks[static_cast<size_t>(triple[1])];
  wrong3 = ranks[static_cast<size_t>(triple[2])];
}

const TDataTools::TChoiceKeys& TDataTools::ChoiceKeys(bool bySound) {
  std::shared_ptr<TChoiceKeys>& kept = bySound ? spokenKeys_ : writtenKeys_;
  if (kept) return *kept;
  auto keys = std::make_shared<TChoiceKeys>();
  keys->entries.resize(words_.size());
  keys->classes.resize(words_.size());
  AnsiString key;
  for (size_t p = 0; p < words_.size(); ++p) {
    const TDic& word = words_[p];
    TChoiceKeys::Entry& e = keys->entries[p];
    e.id = word.Id;
    e.owner = word.UserLangId;
    if (word.Deleted || word.Src.empty()) continue;
    if (bySound) {
      const WideString& spoken = word.Dst.Pronunciation;
      if (spoken.empty() || HasUnsure(spoken)) continue;
      key.clear();
      AppendPronunciationKey(spoken, key);
    } else {
      if (word.Dst.Text.empty()) continue;
      key = WrittenKey(word.Dst);
    }
    e.usable = true;
    e.offset = static_cast<uint32_t>(keys->text.size());
    e.length = static_cast<uint32_t>(key.size());
    e.blanks = static_cast<uint32_t>(std::count(key.begin(), key.end(), ' '));
    keys->classes[p] = ClassCountsOf(std::string_view(key).substr(0, kScoredLength));
    keys->text += key;
  }
  kept = std::move(keys);
  return *kept;
}

void TDataTools::ForgetChoiceKeys() {
  writtenKeys_.reset();
  spokenKeys_.reset();
}

std::array<int64_t, 5> TDataTools::RankOne(const TChoiceKeys& written, const TChoiceKeys* spoken,
                                           int64_t askedWordId, int32_t userLangId) const {
  const int32_t position = PositionByScan(written, askedWordId);
  const TDic* asked = position < 0 ? nullptr : &words_[static_cast<size_t>(position)];
  // By sound: an unknown or unsure pronunciation leaves only the written likeness.
  if (spoken && !(asked && (asked->Dst.Pronunciation.empty() || HasUnsure(asked->Dst.Pronunciation)))) {
    const AnsiString askedKey = PronunciationKey(asked ? asked->Dst.Pronunciation : WideString());
    return RankByKeys(words_, *spoken, userLangId, asked, askedKey);
  }
  const AnsiString askedKey = asked ? WrittenKey(asked->Dst) : AnsiString();
  return RankByKeys(words_, written, userLangId, asked, askedKey);
}

void TDataTools::RankWrongAnswers(std::span<const int64_t> askedWordIds, int32_t userLangId, bool bySound,
                                  std::span<std::array<int64_t, 5>> ranks, unsigned threads) {
  // Both key lists are made here, on the calling thread; the workers only read the store.
  const TChoiceKeys& written = ChoiceKeys(false);
  const TChoiceKeys* spoken = bySound ? &ChoiceKeys(true) : nullptr;
  const size_t count = std::min(askedWordIds.size(), ranks.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) ranks[i] = RankOne(written, spoken, askedWordIds[i], userLangId);
  };
  const size_t helpers = std::min<size_t>(threads > 1 ? threads - 1 : 0, count > 1 ? count - 1 : 0);
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  // The threads started are joined however this ends; a thread that cannot be made leaves its
  // share to the others and this one, which take words until none is left.
  struct JoinPool {
    std::vector<std::thread>& threads;
    ~JoinPool() {
      for (std::thread& t : threads) t.join();
    }
  } joinPool{pool};
  try {
    for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
}

void TDataTools::ChooseWrongAnswers(int64_t askedWordId, int32_t userLangId, int64_t& wrong1, int64_t& wrong2,
                                    int64_t& wrong3) {
  ChooseFromRanks(RankOne(ChoiceKeys(false), nullptr, askedWordId, userLangId), wrong1, wrong2, wrong3);
}

void TDataTools::ChooseWrongAnswersBySound(int64_t askedWordId, int32_t userLangId, int64_t& wrong1, int64_t& wrong2,
                                           int64_t& wrong3) {
  const TChoiceKeys& written = ChoiceKeys(false);
  ChooseFromRanks(RankOne(written, &ChoiceKeys(true), askedWordId, userLangId), wrong1, wrong2, wrong3);
}
