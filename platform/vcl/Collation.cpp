// The user locale's text order. The program runs in a Hungarian locale, so the order is ICU's
// Hungarian collation at secondary strength: letters and accents count, letter case does not.
#include <unicode/ucol.h>

#include <memory>

#include "platform/vcl/Strings.h"

namespace vcl {

namespace {

struct CollatorClose {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator per thread: ICU collators are not to be shared between threads that compare.
UCollator* UserCollator() {
  thread_local std::unique_ptr<UCollator, CollatorClose> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("hu_HU", &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      c = ucol_open("", &status);
    }
    if (c) ucol_setStrength(c, UCOL_SECONDARY);
    return std::unique_ptr<UCollator, CollatorClose>(c);
  }();
  return collator.get();
}

}  // namespace

std::string WideCompareKey(std::u16string_view s) {
  UCollator* c = UserCollator();
  if (!c) {
    // The code units of the lower-case text, most significant byte first.
    std::string key;
    for (char16_t u : WideLowerCase(s)) {
      key.push_back(static_cast<char>(u >> 8));
      key.push_back(static_cast<char>(u & 0xff));
    }
    return key;
  }
  const auto length = static_cast<int32_t>(s.size());
  std::string key(64, '\0');
  int32_t needed = ucol_getSortKey(c, s.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                   static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(needed));
    needed = ucol_getSortKey(c, s.data(), length, reinterpret_cast<uint8_t*>(key.data()), needed);
  }
  // The key ends in a NUL, which is not part of it.
  key.resize(needed > 0 ? static_cast<size_t>(needed - 1) : 0);
  return key;
}

int WideCompareText(std::u16string_view a, std::u16string_view b) {
  UCollator* c = UserCollator();
  if (!c) {
    const WideString la = WideLowerCase(a), lb = WideLowerCase(b);
    return la < lb ? -1 : (lb < la ? 1 : 0);
  }
  switch (ucol_strcoll(c, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()))) {
    case UCOL_LESS:
      return -1;
    case UCOL_GREATER:
      return 1;
    default:
      return 0;
  }
}

}  // namespace vcl
