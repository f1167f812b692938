#pragma once
// What the page benchmarks share: the offscreen application, a main window that asks nothing of
// its pages, the form a page is made in, store folders, and the drills' part of the main window
// over the benchmark's stores.
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include <QOpenGLContext>

#include "client/controls/MainWindowServices.h"
#include "client/drills/questions/FormZORVDrills.h"
#include "client/lessons/store/DataTools.h"
#include "client/lessons/store/LessonTools.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace benchsupport {

// A store's folder, made when missing, as the stores name it (with the trailing slash).
inline WideString StoreFolder(const std::filesystem::path& p) {
  std::filesystem::create_directories(p);
  return vcl::Utf8ToWide(p.string() + "/");
}

class SilentWindow : public TMainWindowServices {
 public:
  void LogAction(int) override {}
  void ShowPage(vcl::TControl*, const AnsiString&, int) override {}
  void UpdateHelpLink() override {}
  bool LeaveCurrentFrame() override { return true; }
  void SelectCommPage(int) override {}
};

// The application offscreen with the silent main window registered; ShowForm makes the form the
// page goes in. The owner frees the form (and the page in it) before what the page uses.
class BenchWindow {
 public:
  explicit BenchWindow(char* programName) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char* argv[] = {programName, nullptr};
    vcl::InitializeWindows(argc, argv);
    app = std::make_unique<vcl::TApplication>();
    // Every window's destructor asks Qt for the thread's current GL context. Asked here first, Qt's
    // store for it is made before the benchmark's static world and so outlives it at exit.
    QOpenGLContext::currentContext();
    SetMainWindowServices(&window);
  }
  ~BenchWindow() {
    form.reset();
    SetMainWindowServices(nullptr);
    app.reset();
  }
  void ShowForm() {
    form.reset(vcl::New<vcl::TForm>(nullptr));
    form->SetBounds(0, 0, 660, 420);
    form->Show();
  }

  std::unique_ptr<vcl::TApplication> app;
  SilentWindow window;
  std::unique_ptr<vcl::TForm> form;
};

// The drills' part of the main window over the stores, for the learner `user` without voices, at
// level 0 unless `dc` brings its own; `dc` may bring the callbacks a benchmark needs besides.
inline std::unique_ptr<TFormZORVDrills> MakeDrills(std::function<TDataTools*()> data,
                                                   std::function<TLessonTools*()> lessons, int32_t user,
                                                   TDrillsContext dc = {}) {
  dc.DataTools = std::move(data);
  dc.LessonTools = std::move(lessons);
  dc.VoiceStore = [] { return nullptr; };
  dc.UserLangId = [user] { return user; };
  if (!dc.TrainingLevel) dc.TrainingLevel = [] { return 0; };
  return std::make_unique<TFormZORVDrills>(std::move(dc));
}

}  // namespace benchsupport
