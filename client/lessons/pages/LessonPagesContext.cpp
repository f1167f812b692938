#include "client/lessons/pages/LessonPagesContext.h"

TLessonPagesContext& LessonPagesContext() {
  static TLessonPagesContext context;
  return context;
}
