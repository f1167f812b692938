#pragma once
// The application object every window test needs, made once for the test program.
#include <QApplication>
#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TestHooks.h"
#include "support/TempDir.h"

namespace uitest {

inline void App() {
  static int argc = 1;
  static char name[] = "zorv-ui-test";
  static char* argv[] = {name, nullptr};
  vcl::InitializeWindows(argc, argv);
}

// Pictures a person may look at after the run: under the build tree when known.
inline std::filesystem::path ArtifactDir() {
  std::filesystem::path p = ZORV_TEST_ARTIFACTS;
  std::filesystem::create_directories(p);
  return p;
}

// Each test has the application object and answers modal windows only from the queue.
class UiTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    testsupport::TempDirTest::SetUp();
    App();
    app_ = std::make_unique<vcl::TApplication>();
    vcl::testhooks::ClearModalAnswers();
    vcl::testhooks::TakeUnansweredModals();
    vcl::testhooks::SetInterceptModals(true);
  }
  void TearDown() override {
    vcl::testhooks::ClearModalAnswers();
    app_.reset();
  }
  bool Pump(const std::function<bool()>& cond) { return vcl::testhooks::PumpUntil(cond, 20000); }
  std::unique_ptr<vcl::TApplication> app_;
};

}  // namespace uitest
