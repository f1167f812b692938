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

// A shown 640 x 480 window for the controls of a test; formColor is its colour (clBtnFace by default).
class FormTest : public UiTest {
 protected:
  explicit FormTest(vcl::TColor formColor = vcl::clBtnFace) : formColor_(formColor) {}
  void SetUp() override {
    UiTest::SetUp();
    form_.reset(vcl::New<vcl::TForm>(nullptr));
    form_->SetBounds(0, 0, 640, 480);
    if (formColor_ != vcl::clBtnFace) form_->SetColor(formColor_);
    form_->Show();
  }
  void TearDown() override {
    form_.reset();
    UiTest::TearDown();
  }
  template <class T>
  T* Add(vcl::TWinControl* parent, int l, int t, int w, int h) {
    T* c = vcl::New<T>(form_.get());
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
  }
  std::unique_ptr<vcl::TForm> form_;

 private:
  vcl::TColor formColor_;
};

}  // namespace uitest
