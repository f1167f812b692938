#pragma once
// The program's surroundings for the windows of the message tools and the pages: the image
// module and the translator over the files beside the test program, a main window, and the
// message tools with their quit flag.
#include <filesystem>

#include "ControlTestSupport.h"
#include "client/controls/DataModuleZORV.h"
#include "client/controls/MessageForms.h"
#include "client/controls/MsgTools.h"
#include "client/foundation/Translate.h"

namespace ctltest {

inline WideString BesideMe(const char* name) {
  const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return Utf8ToWide((dir / name).string());
}

class ProgramTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    DataModuleZORV = New<TDataModuleZORV>(nullptr);
    Translator = new TTranslate(BesideMe("zorv"));
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
    msg_ = std::make_unique<TMsgTools>(form_.get(), &quit_);
  }
  void TearDown() override {
    msg_.reset();
    delete Translator;
    Translator = nullptr;
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    ControlTest::TearDown();
  }
  bool quit_ = false;
  std::unique_ptr<TMsgTools> msg_;
};

}  // namespace ctltest
