#pragma once
// Shared pieces of the platform/win tests: a fixture with a clean environment and helpers
// that start the probe program and wait for it with a generous bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempDir.h"

namespace wintest {

class WinTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override;
};

struct Child {
  pid_t pid = -1;
  int stdoutFd = -1;  // read end of the child's standard output
};

// Starts the probe program with the given arguments; extraEnv entries are "NAME=value".
Child StartProbe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
// Waits for the child's exit; its exit code, or -1 when it did not end within timeoutMs.
int WaitExit(Child& child, int timeoutMs = 20000);
// Reads a line from the child's output (without the line end); empty on time-out or end.
std::string ReadLine(Child& child, int timeoutMs = 20000);
void Kill(Child& child);

// Polls cond until it holds or timeoutMs passes; true when it held.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 20000);

}  // namespace wintest
