#pragma once
// The partner search's statement and the reading of its reply: one SELECT per search, up to 100
// users of one kind (learners of the learned language, native speakers, teachers), with the
// presence rule of the partner poll deciding who can be called now.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

inline constexpr int kSearchResultLimit = 100;

// One found user. Frames 2 and 3 keep the dialect in Country and read Rating instead of Level.
struct TSearchResult {
  int32_t Id = 0;
  AnsiString UserName;
  WideString FullName;
  int32_t Sex = 0;  // 1 woman, 2 man
  AnsiString Country;
  bool Reachable = false;
  TDateTime LastPing = 0;  // 0: none to show
  int32_t PingAge = -1;    // seconds; -1: none to show
  int32_t Level = 0;
  float Rating = 0;
};
using TResult1 = TSearchResult;
using TResult2 = TSearchResult;
using TResult3 = TSearchResult;
using TSearchResults = std::array<TSearchResult, kSearchResultLimit>;

// The filters of one search frame. Sex: 0 any, 1 women, 2 men. Age: 0 any, 1..5 the brackets.
struct TSearchFilter {
  WideString Name;
  int Sex = 0;
  int Age = 0;
  WideString Topic;
};

namespace partnersearch {

// The bracket's bounds in years, [low, high); false for 0 and out of range.
bool AgeBracket(int age, int& low, int& high);
// The bracket's caption ("6-10" ... "30-"); empty for 0.
WideString AgeCaption(int age);

// frame 1 learners of learnedLanguage, 2 native speakers, 3 teachers. Every text goes in as an
// escaped literal; numbers as decimal integers.
AnsiString Statement(int frame, int32_t userId, const AnsiString& learnedLanguage, const TSearchFilter& filter);

// Rows with exactly 11 fields become results, in order, at most 100; the count.
int ParseResults(int frame, const std::vector<AnsiString>& rows, TDateTime now, TSearchResults& out);

// Reachable ones first, then by user name (the user's locale, case ignored): +1 when a goes
// first, -1 when b does.
int CompareResults(const TSearchResult& a, const TSearchResult& b);
void SortResults(TSearchResults& results, int count);

// The rating as the grid shows it ("4.5"), read as written in any locale.
WideString RatingText(float rating);

}  // namespace partnersearch
