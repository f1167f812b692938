// The main client's side of finding the editor, as a process of its own: look the window up by
// the title "Wave smith" and post it the restore message. Exit 0 when handed over, 3 when no
// editor runs.
#include "platform/vcl/Messages.h"
#include "platform/win/SingleInstance.h"

int main() {
  const RemoteHWND editor = FindWindow(nullptr, "Wave smith");
  if (!editor) return 3;
  const bool posted = PostMessage(editor, WM_USER + 1, 0, 0);
  win::CloseRemoteWindow(editor.id);
  return posted ? 0 : 4;
}
