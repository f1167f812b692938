// Wavesmith: the audio editor's program. It reads no argument, registry value or settings file;
// its exit code is the event loop's.
#include <QApplication>

#include "editor/wndStartup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  wavesmith::ApplyProgramStyle();
  int code = 0;
  {
    wavesmith::wndStartup startup;
    startup.CenterOnDesktop();
    startup.show();
    code = app.exec();
  }
  return code;
}
