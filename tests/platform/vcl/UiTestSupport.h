#pragma once
// The application object every window test needs, made once for the test program.
#include <QApplication>
#include <QImage>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace uitest {

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "zorv-ui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? qobject_cast<QApplication*>(QApplication::instance())
                                                       : new QApplication(argc, argv);
  return app;
}

// Pictures a person may look at after the run: under the build tree when known.
inline std::filesystem::path ArtifactDir() {
  const char* b = std::getenv("ZORV_BUILD_DIR");
  std::filesystem::path p = b && *b ? std::filesystem::path(b) / "test-artifacts" : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(p);
  return p;
}

class UiTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    testsupport::TempDirTest::SetUp();
    App();
  }
};

}  // namespace uitest
