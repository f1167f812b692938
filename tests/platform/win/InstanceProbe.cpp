// A small program for the platform/win tests. ZORV_PROBE_MODE chooses what it does:
//   (unset)   a second start: find the running instance, post it the restore message and
//             hand over every "/Cmd=" argument as an atom, then end with 0 (3 when none runs)
//   serve     the first instance: claim the window class, say "ready", wait to be killed
//   registry  write argv[2] values named "<argv[1]>_<i>" under HKCU "Software\ZORV\Test"
//   priority  give up the right to raise priority, ask for idle, print "<result> <nice>"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/vcl/Strings.h"
#include "platform/win/Atoms.h"
#include "platform/win/Registry.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/System.h"

namespace {

// As the program's entry does when an instance runs already.
int SecondStart(int argc, char** argv) {
  RemoteHWND window = FindWindow("formzorv", nullptr);
  if (!window) return 3;
  PostMessage(window, WM_USER + 1, 0, 0);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "/Cmd=", 5) != 0) continue;
    WideString text = vcl::Utf8ToWide(argv[i]);
    ATOM atom = GlobalAddAtomW(text.c_str());
    PostMessage(window, WM_USER + 2, atom, 0);
  }
  return 0;
}

int Serve() {
  win::InstanceServer server;
  if (!server.Listen("formzorv", "", [](uint32_t, intptr_t, intptr_t) {})) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}

int Registry(int argc, char** argv) {
  if (argc < 3) return 2;
  int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    TRegistry reg;
    if (!reg.OpenKey("Software\\ZORV\\Test\\", true)) return 5;
    reg.WriteInteger(std::string(argv[1]) + "_" + std::to_string(i), i);
  }
  return 0;
}

int Priority() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_NICE, &none);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return 6;
  data[0].effective &= ~(1u << CAP_SYS_NICE);
  data[0].permitted &= ~(1u << CAP_SYS_NICE);
  data[0].inheritable &= ~(1u << CAP_SYS_NICE);
  if (syscall(SYS_capset, &header, data) != 0) return 7;
  int result = SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);
  std::printf("%d %d\n", result, nice);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("ZORV_PROBE_MODE");
  std::string m = mode ? mode : "";
  if (m.empty()) return SecondStart(argc, argv);
  if (m == "serve") return Serve();
  if (m == "registry") return Registry(argc, argv);
  if (m == "priority") return Priority();
  return 2;
}
