#include "client/lessons/pages/LessonPagesContext.h"

#include "client/foundation/Tools.h"

TLessonPagesContext& LessonPagesContext() {
  static TLessonPagesContext context;
  return context;
}

namespace lessonpages {

void ShowError(const char* key) {
  if (Context().Error) Context().Error(key);
}

AnsiString Quoted(const WideString& text) { return "'" + TTools::EscapeSQL(vcl::WideToUtf8(text)) + "'"; }

}  // namespace lessonpages
