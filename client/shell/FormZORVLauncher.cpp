// The learning launcher's view of the main window: the stores, the learner, the drills' part, the
// message windows and the asynchronous gateway call.
#include "client/drills/pages/Frame1.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FormZORV.h"

TQuestionOptions TFormZORV::LauncherOptions() { return Frame1 ? Frame1->QuestionOptions() : TQuestionOptions{}; }

void TFormZORV::WireLauncher() {
  TLauncherContext& c = Frame1->Context;
  c.LessonTools = [this] { return LessonTools.get(); };
  c.Drills = [this] { return static_cast<TFormZORVDrills*>(this); };
  c.LearnedLangCode = [this] { return TargetLanguage; };
  c.TrainingLevel = [this] { return static_cast<int32_t>(TrainingLevel); };
  c.TrainingIniPath = [this] { return TrainingIniFile; };
  c.Message = [this](const AnsiString& key) { ShowMsg(key); };
  c.Error = [this](const AnsiString& key) { ShowError(key); };
  c.Question = [this](const AnsiString& key, int defaultButton) {
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  c.ExecSQLAsync = [this](const AnsiString& statement) { ExecSQLAsync(statement); };
}
