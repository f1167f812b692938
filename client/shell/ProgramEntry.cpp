#include "client/shell/ProgramEntry.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "client/controls/DataModuleZORV.h"
#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Translate.h"
#include "client/shell/FormZORV.h"
#include "client/tests/PanelOneSizeable.h"
#include "platform/vcl/Application.h"
#include "platform/win/Atoms.h"
#include "platform/win/SessionEnd.h"
#include "platform/win/SingleInstance.h"

namespace shell {

void ShowProgramException(std::exception_ptr e) {
  // Into the program log first: the window may never be answered if the program is going down.
  const WideString message = vcl::TApplication::ExceptionMessage(e);
  if (FormZORV) FormZORV->WriteLog("Exception: " + vcl::WideToAnsi(message));
  if (vcl::Application)
    vcl::Application->ShowException(e);
  else
    std::fprintf(stderr, "ZORV: %s\n", vcl::WideToUtf8(message).c_str());
}

bool HandOverToRunningInstance(const std::vector<std::string>& args) {
  const RemoteHWND window = FindWindow(TFormZORV::kWindowClass, nullptr);
  if (!window) return false;
  PostMessage(window, zorvmsg::RestoreWindow, 0, 0);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].compare(0, 5, "/Cmd=") != 0) continue;
    const WideString name = vcl::Utf8ToWide(args[i]);
    const ATOM atom = GlobalAddAtomW(name.c_str());
    PostMessage(window, zorvmsg::RunCommandFile, atom, 0);
  }
  win::CloseRemoteWindow(window.id);
  return true;
}

int WinMain(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (HandOverToRunningInstance(args)) return 0;
  SetProgramArguments(args);
  vcl::InitializeWindows(argc, argv);
  vcl::TApplication application(argc, argv);
  application.SetTitle(u"ZORV");
  application.SetOnException(ShowProgramException);
  // While an INI file is held by someone else, the window keeps handling its messages.
  TIniFileZORV::SetWaitHook([] {
    if (vcl::Application) vcl::Application->ProcessMessages();
  });
  const std::unique_ptr<void, void (*)(void*)> unhook(&application, [](void*) { TIniFileZORV::SetWaitHook(nullptr); });
  // The translator lives from before the main window to the program's end.
  std::unique_ptr<TTranslate> translator;
  try {
    translator = std::make_unique<TTranslate>();
    Translator = translator.get();
    // The image module first: the main window's controls take their pictures from it.
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    TFormZORV* form = vcl::New<TFormZORV>(nullptr);
    vcl::SetMainForm(form);
    // The host window of the test runner page comes after the main window and goes after it.
    Form_PanelOneSizeable = vcl::New<TForm_PanelOneSizeable>(nullptr);
    win::InstallSessionEndHandler(form->Handle());
    form->Show();
    application.Run();
    win::RemoveSessionEndHandler();
    form->Free();
    Form_PanelOneSizeable->Free();
    Form_PanelOneSizeable = nullptr;
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    Translator = nullptr;
  } catch (...) {
    ShowProgramException(std::current_exception());
    // The program ends: the main window stops its timers and worker threads before what they use
    // is freed.
    if (FormZORV) {
      FormZORV->FlgQuit = true;
      FormZORV->Free();
    }
    if (Form_PanelOneSizeable) Form_PanelOneSizeable->Free();
    Form_PanelOneSizeable = nullptr;
  }
  return 0;
}

}  // namespace shell
