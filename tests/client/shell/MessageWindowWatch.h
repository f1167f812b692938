#pragma once
// Reads the program's message windows as a user would, and closes each with its button.
#include <functional>
#include <vector>

#include "client/controls/MessageForms.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/TestHooks.h"

namespace shelltest {

// A message window as the user saw it: error or information, its lines, the error's detail,
// and whether the splash window was gone by then.
struct Report {
  char kind;
  WideString text;
  WideString detail;
  bool splashGone;
};

// Lines are broken at blanks, so texts are compared without them.
inline WideString Squeezed(const WideString& text) {
  WideString out;
  for (char16_t c : text)
    if (c != u' ' && c != u'\r' && c != u'\n') out += c;
  return out;
}

// Whether the report is the window of that kind for that message key.
inline bool Is(const Report& r, char kind, const AnsiString& key) {
  return r.kind == kind && Squeezed(r.text) == Squeezed(Translator->Translate(key));
}

// Queues answers for the next `count` modal windows: each is read into `reports` and closed.
inline void WatchMessageWindows(std::vector<Report>& reports, int count, std::function<bool()> splashGone) {
  for (int i = 0; i < count; ++i)
    vcl::testhooks::QueueModalAnswer([&reports, splashGone](vcl::TCustomForm& f) {
      auto& m = dynamic_cast<TMessageFormBase&>(f);
      Report r{dynamic_cast<TForm_Message_Error*>(&f) ? 'E' : 'M', WideString(), WideString(), splashGone()};
      for (auto* l : m.TntLabel)
        if (l->Visible()) r.text += l->Caption();
      if (auto* c = dynamic_cast<vcl::TControl*>(vcl::testhooks::FindComponentDeep(&f, "TntImageErrComment")))
        r.detail = c->Hint();
      reports.push_back(r);
      dynamic_cast<vcl::TControl*>(vcl::testhooks::FindComponentDeep(&f, "ZORVColorButton"))->Click();
    });
}

}  // namespace shelltest
