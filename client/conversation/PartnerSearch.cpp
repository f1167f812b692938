/*
 * Builds the partner search's single SELECT and turns its reply rows into results. Statement puts
 * filter texts in as lower-cased escaped literals and numbers as decimal integers. ParseResults
 * reads back the eleven selected columns, whose order differs between frame 1 and the other
 * frames, and hands the presence columns to presence::LinkedUserState. CompareResults and
 * SortResults then order the filled part of the array.
 */
#include "client/conversation/PartnerSearch.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "client/conversation/Presence.h"
#include "client/foundation/Tools.h"

namespace partnersearch {

namespace {

// A text from an edit as the statement takes it: lower-cased, UTF-8, escaped.
AnsiString SearchLiteral(const WideString& text) { return TTools::EscapeSQL(vcl::WideToUtf8(vcl::WideLowerCase(text))); }

// TryStrToInt reads into a long long so that a value outside int's range can be caught:
// "3000000000" gives 0, just like text that is no number.
int SearchWholeNumber(const AnsiString& text) {
  long long v = 0;
  if (!vcl::TryStrToInt(text, v) || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int>(v);
}

// The whole trimmed text must parse, and from_chars ignores the locale: " 4.5 " gives 4.5, while
// "4,5" or "4.5x" gives 0.
float SearchDecimal(const AnsiString& text) {
  const AnsiString t = vcl::Trim(text);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() ? static_cast<float>(v) : 0.0f;
}

}  // namespace

bool AgeBracket(int age, int& low, int& high) {
  // Bracket n spans kBounds[n-1] up to kBounds[n]: age 3 gives low 14 and high 18, and age 5 gives
  // 30 to 999.
  static constexpr int kBounds[6] = {6, 10, 14, 18, 30, 999};
  if (age < 1 || age > 5) return false;
  low = kBounds[age - 1];
  high = kBounds[age];
  return true;
}

WideString AgeCaption(int age) {
  static constexpr const char16_t* kCaptions[6] = {u"", u"6-10", u"10-14", u"14-18", u"18-30", u"30-"};
  return age >= 0 && age <= 5 ? WideString(kCaptions[age]) : WideString();
}

AnsiString Statement(int frame, int32_t userId, const AnsiString& learnedLanguage, const TSearchFilter& filter) {
  // Frame 1 joins users_lang for the learned language. Any other frame reads users alone, with
  // commtype 1 for frame 2 and commtype 2 for every other frame.
  const bool learners = frame == 1;
  const AnsiString user = vcl::IntToStr(userId);
  const AnsiString col = learners ? "u." : "";
  AnsiString s;
  if (learners)
    s = "SELECT u.id, u.username, u.nev, u.nem, DATEDIFF(CURDATE(),u.szuletett)/365, u.orszag, u.status, "
        "u.tm_user_status, unix_timestamp(now())-unix_timestamp(ulng.timeping), ulng.training_level, ";
  else
    s = "SELECT id, username, nev, nem, DATEDIFF(CURDATE(),szuletett)/365, nyelvjaras, minosites, status, "
        "tm_user_status, (SELECT min(unix_timestamp(now())-unix_timestamp(timeping)) FROM users_lang WHERE "
        "id_user=u.id), ";
  // This last column, field 10, is the kind of link the found user holds back to the searcher.
  s += "(SELECT type_conn FROM users_conn WHERE id_user=u.id and id_user_conn=" + user + ") ";
  if (learners)
    s += "FROM users u, users_lang ulng WHERE ulng.lngdst='" + TTools::EscapeSQL(vcl::LowerCaseAscii(learnedLanguage)) +
         "' and u.id=ulng.id_user and u.deleted=0 and ulng.deleted=0 and u.commtype=0 ";
  else
    s += AnsiString("FROM users u WHERE deleted=0 and commtype=") + (frame == 2 ? "1" : "2") + " ";
  // Neither those who blocked the learner nor those the learner blocked.
  s += "and " + user + " not in (SELECT id_user_conn FROM users_conn WHERE id_user=u.id AND type_conn=2) ";
  s += "and u.id not in (SELECT id_user_conn FROM users_conn WHERE id_user=" + user + " AND type_conn=2) ";
  if (learners) s += "and u.username<>'zorvadmin' ";
  if (!filter.Name.empty()) s += "and lower(" + col + "username)='" + SearchLiteral(filter.Name) + "' ";
  if (filter.Sex == 1 || filter.Sex == 2) s += "and " + col + "nem=" + vcl::IntToStr(filter.Sex) + " ";
  int low = 0, high = 0;
  if (AgeBracket(filter.Age, low, high)) {
    const AnsiString age = "DATEDIFF(CURDATE()," + col + "szuletett)/365";
    s += "and " + age + ">=" + vcl::IntToStr(low) + " ";
    s += "and " + age + "<" + vcl::IntToStr(high) + " ";
  }
  if (!filter.Topic.empty())
    s += (learners ? "and u.favtop like '%" : "and favtop like'%") + SearchLiteral(filter.Topic) + "%' ";
  // Positions count the selected columns from 1. For learners they are the seconds since the last
  // ping, then the two status columns, highest first.
  s += "order by 9, 7 desc, 8 desc ";
  s += "limit " + vcl::IntToStr(kSearchResultLimit);
  return s;
}

int ParseResults(int frame, const std::vector<AnsiString>& rows, TDateTime now, TSearchResults& out) {
  const bool learners = frame == 1;
  // Where the call status, presence, seconds and back link stand.
  const int first = learners ? 6 : 7;
  int count = 0;
  std::vector<AnsiString> f;
  for (const AnsiString& row : rows) {
    // This check keeps out from being written past its 100 slots, whatever the reply holds.
    if (count == kSearchResultLimit) break;
    TTools::ParseReplyRow(row, f);
    // A row with any other field count is skipped without using a slot, so results stay packed
    // from index 0.
    if (f.size() != 11) continue;
    TSearchResult r;
    r.Id = SearchWholeNumber(f[0]);
    r.UserName = f[1];
    r.FullName = vcl::Utf8ToWide(f[2]);
    r.Sex = SearchWholeNumber(f[3]);
    r.Country = f[5];
    if (learners)
      r.Level = SearchWholeNumber(f[9]);
    else
      r.Rating = SearchDecimal(f[6]);
    // Fields first to first+2 are the call status, the presence and the seconds, and field 10 is
    // the back link. Text that is no whole number counts as 0, which means no link.
    const TPresenceState state = presence::LinkedUserState(f[first], f[first + 1], SearchWholeNumber(f[first + 2]),
                                                           SearchWholeNumber(f[10]), now);
    r.Reachable = state.Reachable;
    r.LastPing = state.LastPing;
    r.PingAge = state.PingAge;
    out[static_cast<size_t>(count++)] = std::move(r);
  }
  return count;
}

int CompareResults(const TSearchResult& a, const TSearchResult& b) {
  // Because b's name is passed first, an a whose name sorts before b's gives a positive value,
  // meaning a goes first.
  if (a.Reachable == b.Reachable) return vcl::WideCompareText(vcl::AnsiToWide(b.UserName), vcl::AnsiToWide(a.UserName));
  return a.Reachable ? 1 : -1;
}

// Each pair i < j is compared, and the two swap when j should go first, so after each pass of i
// slot i holds the first of what remains. For 100 results that is 4950 comparisons.
void SortResults(TSearchResults& results, int count) {
  for (size_t i = 0; i < static_cast<size_t>(count); ++i)
    for (size_t j = i + 1; j < static_cast<size_t>(count); ++j)
      if (CompareResults(results[i], results[j]) < 0) std::swap(results[i], results[j]);
}

WideString RatingText(float rating) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(rating));
  // %f follows the C locale, which the program never changes: a point.
  return vcl::AnsiToWide(text);
}

}  // namespace partnersearch
