// The after-login start: what the learner sees first, then the background work of the run.
#include "client/foundation/IniFileZORV.h"
#include "client/shell/FormZORV.h"
#include "client/shell/FrameBase.h"
#include "platform/win/Atoms.h"

void TFormZORV::AfterLogin(TMessage&) {
  WriteLog("AfterLogin");
  // While the learner's level is not set the base-data page stays up: nothing is opened over it.
  if (!(FrameBase && FrameBase->Visible())) {
    std::string command;
    for (int i = 1; i <= ParamCount(); ++i) {
      const std::string a = ParamStr(i);
      if (a.rfind("/Cmd=", 0) == 0) command = a;
    }
    if (!command.empty()) {
      // Handled exactly like one forwarded by a second start.
      const ATOM atom = GlobalAddAtomW(vcl::Utf8ToWide(command).c_str());
      PostMessage(Handle(), zorvmsg::RunCommandFile, atom, 0);
    } else if (FlgTest) {
      ZORVButtonClick(ZORVButtons[1]);
    } else if (FlgDictionary) {
      ZORVButtonClick(ZORVButtons[4]);
    } else if (!TIniFileZORV(TrainingIniFile).ReadBool("wizard", "disabled", false)) {
      StartWizard();
    } else {
      ShowCustomTasks();
    }
    ShowUnreadNotice();
  }
  StartBackgroundThreads();
}

void TFormZORV::StartWizard() { WriteLog("StartWizard"); }

void TFormZORV::ShowCustomTasks() { WriteLog("ShowCustomTasks"); }

void TFormZORV::ShowUnreadNotice() { WriteLog("ShowUnreadNotice"); }
