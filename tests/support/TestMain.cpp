// The main of every test program: the program runs in folders of its own (HOME, TMPDIR and the
// XDG folders point into a temporary folder made for this process), so that a test which sets no
// folders itself still never touches the user's autostart entries or settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

int main(int argc, char** argv) {
  int result = 0;
  {
    testsupport::TempDir folders;
    testsupport::IsolateEnvironment(folders.path());
    testing::InitGoogleMock(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
