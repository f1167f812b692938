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
