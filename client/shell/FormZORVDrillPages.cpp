// The drill pages' view of the main window: the drills' part, the stores, the learner, playback,
// the message windows and the asynchronous gateway call.
#include "client/conversation/VoiceComm.h"
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/drills/history/HistoryQTools.h"
#include "client/drills/pages/DrillPage.h"
#include "client/drills/pages/Frame1.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "client/shell/FormZORV.h"

// Each lambda captures this and reads the member when it is called, not when it is wired. A store
// that is replaced later is therefore seen by the drill pages without wiring them again.
void TFormZORV::WireDrillPages() {
  TDrillContext& c = DrillContext();
  c.Drills = [this] { return static_cast<TFormZORVDrills*>(this); };
  c.DataTools = [this] { return DataTools.get(); };
  c.LessonTools = [this] { return LessonTools.get(); };
  c.HistoryQTools = [this] { return HistoryQTools.get(); };
  c.UserLangId = [this] { return static_cast<int32_t>(UserLangId); };
  c.LearnedLangCode = [this] { return TargetLanguage; };
  // This is false while Frame1 does not exist, so drills built before the launcher page see the
  // option as off.
  c.ShowFirstChar = [] { return Frame1 && Frame1->CheckBoxShowFirstChar->Checked(); };
  c.PlayWordSound = [this](const int64_t* ids, int count, bool wait, bool useBre, bool useEng, bool useSrc,
                           int64_t dstId) { PlayWordSound(ids, count, wait, useBre, useEng, useSrc, dstId); };
  c.PlayWordSoundLength = [this](const int64_t* ids, int count, int* length, bool wait, bool useBre, bool useEng,
                                 bool useSrc, int64_t dstId) {
    PlayWordSound(ids, count, length, wait, useBre, useEng, useSrc, dstId);
  };
  c.ShowWordPicture = [this](vcl::TImage* image, int64_t wordId) { ShowWordPicture(image, wordId); };
  c.PlaySpelling = [this](const WideString& word, int* speed, bool wait) { PlaySpelling(word, speed, wait); };
  c.StopSpelling = [this] { StopSpelling(); };
  c.ExecSQLAsync = [this](const AnsiString& statement) { ExecSQLAsync(statement); };
  c.Message = [this](const AnsiString& key) { ShowMsg(key); };
  // Without message tools every question answers 2. Callers such as ZORVButtonClick proceed only
  // on 1, so a missing message window counts as a refusal.
  c.Question = [this](const AnsiString& key, int defaultButton) {
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  // Both picture getters return null until the picture container page exists, so callers must
  // check the result before drawing.
  c.SpeedPicture = [](bool on) -> const vcl::TPicture* {
    if (!FramePictureContainer) return nullptr;
    return (on ? FramePictureContainer->ImageOn : FramePictureContainer->ImageOff)->Picture();
  };
  c.ResultPicture = [](bool right) -> const vcl::TPicture* {
    if (!FramePictureContainer) return nullptr;
    return (right ? FramePictureContainer->ImageYes : FramePictureContainer->ImageNo)->Picture();
  };
  c.Random = [this](int32_t n) { return RandomNumber(n); };
  c.VoiceComm = [this] { return VoiceComm.get(); };
  c.UserFolder = [this] { return UserFolder; };
}

// Assigning a default-constructed context drops every lambda that captured this window, so the
// drill pages keep no route back into it.
void TFormZORV::UnwireDrillPages() { DrillContext() = TDrillContext(); }
