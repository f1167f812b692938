/*
 * Holds the single lesson-pages context and the SQL text helpers. LessonPagesContext returns one
 * function-local static, so every caller reads the same callbacks that the shell filled. Quoted
 * and NewLessonLines build statement text only; sending it is left to ExecSQL.
 */
#include "client/lessons/pages/LessonPagesContext.h"

#include "client/foundation/Tools.h"

TLessonPagesContext& LessonPagesContext() {
  // Created on first call. A member the shell never set stays an empty std::function, which is why
  // callers test each one before calling it.
  static TLessonPagesContext context;
  return context;
}

namespace lessonpages {

void ShowError(const char* key) {
  if (Context().Error) Context().Error(key);
}

// Converts to UTF-8, escapes through TTools::EscapeSQL, then wraps the result in single quotes.
AnsiString Quoted(const WideString& text) { return "'" + TTools::EscapeSQL(vcl::WideToUtf8(text)) + "'"; }

AnsiString NewLessonLines(const TNewLessonRow& row) {
  const AnsiString id = std::to_string(row.id), user = std::to_string(row.userLangId),
                   parent = std::to_string(row.parentId), sort = std::to_string(row.sortNumber),
                   name = Quoted(row.name);
  // Numbers go in as unquoted decimals and text through Quoted, with selected fixed at 0. The
  // insert runs only when no row matches the same id, user, parent, sort number and name.
  return "INSERT INTO lecke (id,id_users_lang,id_parent,sortnumber,name,sharing,password,selected,training_book,"
         "training_school,training_course,training_teacher) SELECT " +
         id + "," + user + "," + parent + "," + sort + "," + name + "," + std::to_string(row.sharing) + "," +
         Quoted(row.password) + ",0," + Quoted(row.book) + "," + Quoted(row.school) + "," + Quoted(row.course) + "," +
         Quoted(row.teacher) + " FROM DUAL WHERE NOT EXISTS (SELECT id FROM lecke WHERE id=" + id +
         " AND id_users_lang=" + user + " AND id_parent=" + parent + " AND sortnumber=" + sort + " AND name=" + name +
         ")\r\n" + "DELETE FROM lecke_forditas WHERE id_lecke=" + id + "\r\n";
}

}  // namespace lessonpages
