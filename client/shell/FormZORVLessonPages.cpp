// The main window's part of the lesson menu, the composer and the properties page: what the pages
// reach of it.
#include "client/conversation/pages/FramePictureContainer.h"
#include "client/lessons/dialogs/Form_Password.h"
#include "client/lessons/dialogs/Form_ShowLesson.h"
#include "client/lessons/pages/LessonPagesContext.h"
#include "client/shell/FormZORV.h"
#include "client/shell/SettingsPages.h"

void TFormZORV::WireLessonPages() {
  TLessonPagesContext& c = LessonPagesContext();
  c.DataTools = [this] { return DataTools.get(); };
  c.LessonTools = [this] { return LessonTools.get(); };
  c.Drills = [this] { return static_cast<TFormZORVDrills*>(this); };
  c.UserLangId = [this] { return static_cast<int32_t>(UserLangId); };
  c.LearnedLangCode = [this] { return TargetLanguage; };
  c.OwnLangCode = [this] { return SourceLanguage; };
  // The lesson pages always pass false as the third argument to PlayWordSound; it is the wait flag
  // in the drill context's form of the call.
  c.PlayWordSound = [this](const int64_t* ids, int32_t count, int64_t dstId) {
    PlayWordSound(ids, count, false, dstId);
  };
  c.ExecSQL = [this](const AnsiString& statement) { return ExecSQL(statement); };
  c.OpenSQL = [this](const AnsiString& statement, vcl::TStrings& rows) { return OpenSQL(statement, rows); };
  c.Error = [this](const AnsiString& key) { ShowError(key); };
  c.Message = [this](const AnsiString& key) { ShowMsg(key); };
  c.Question = [this](const AnsiString& key, int defaultButton) {
    return MsgTools ? MsgTools->Question(key, defaultButton) : 2;
  };
  // If the settings page is absent, all four outputs are left as the caller passed them.
  c.SavedTraining = [](WideString& book, WideString& school, WideString& course, WideString& teacher) {
    if (!Frame82) return;
    book = Frame82->TntLabelSavedBook->Caption();
    school = Frame82->TntLabelSavedSchool->Caption();
    course = Frame82->TntLabelSavedCourse->Caption();
    teacher = Frame82->TntLabelSavedTeacher->Caption();
  };
  // Index 3 is the fourth main button, which ZORVButtonClick maps to ShowFrame4, the lesson menu.
  c.ClickLessonsButton = [this] { ZORVButtons[3]->Click(); };

  // The take-over page's dialogs.
  c.ShowDialog = [this](vcl::TCustomForm* form) {
    // The dialog is centred in the desktop work area. With a work area whose top is 0 and bottom
    // is 1000, a form 400 high gets top 0 + (1000 - 0 - 400) / 2 = 300.
    vcl::TRect area;
    GetWorkAreaRect(area);
    form->SetTop(area.Top + (area.Bottom - area.Top - form->Height()) / 2);
    form->SetLeft(area.Left + (area.Right - area.Left - form->Width()) / 2);
    // The info image is not always visible, so its state is saved and restored. The four chrome
    // controls are made visible again unconditionally after the dialog closes.
    const bool infoShown = PageInfoImage->Visible();
    vcl::TControl* chrome[] = {PageCaption, PageHeader, PageFooter, PagePanel};
    for (vcl::TControl* control : chrome) control->SetVisible(false);
    PageInfoImage->SetVisible(false);
    // The page chrome stays hidden for the whole modal run and comes back only once ShowModal
    // returns.
    const int result = form->ShowModal();
    for (vcl::TControl* control : chrome) control->SetVisible(true);
    PageInfoImage->SetVisible(infoShown);
    return result;
  };
  // The picture is looked up by component name. The result is null when the container is absent or
  // when the name does not refer to a TImage.
  c.StatusPicture = [](const char* name) -> vcl::TPicture* {
    if (!FramePictureContainer) return nullptr;
    auto* image = dynamic_cast<vcl::TImage*>(FramePictureContainer->FindComponent(name));
    return image ? image->Picture() : nullptr;
  };
  // Both dialogs are owned by this window and are freed and nulled in ClearLessonPagesContext.
  Form_Password = vcl::New<TForm_Password>(this);
  Form_ShowLesson = vcl::New<TForm_ShowLesson>(this);
  c.DialogArea = [this] {
    TLessonDialogArea area{PageInfoImage, PageCaption, PageHeader, PagePanel, PageFooter, {}};
    GetWorkAreaRect(area.WorkArea);
    return area;
  };
  c.TrainingLevel = [this] { return static_cast<int32_t>(TrainingLevel); };
}

void TFormZORV::ClearLessonPagesContext() {
  LessonPagesContext() = TLessonPagesContext{};
  // The generic lambda takes the pointer by reference, so it can both free the form and null the
  // member itself.
  auto free = [](auto*& form) {
    if (form) form->Free();
    form = nullptr;
  };
  free(Form_Password);
  free(Form_ShowLesson);
}
