/*
 * Tests that TTranslate::TranslateForm and TranslateFrame write captions, hints and the chosen
 * font into a form's components, choosing what each component gets by its exact class name. The
 * fixture starts the windowing layer and an application, writes an English and a Hungarian
 * language file into an LNG folder beside the program path, and sets a Hungarian locale so the
 * translator starts in HUN. TFormTest builds one component of each kind with its own design-time
 * caption, so each expectation shows whether a value came from HUN, from ENG, from the component's
 * name, or was left alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/foundation/FileSystem.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::WriteFileBytes;

namespace {

// Stand-ins with the class names of the program's own controls and menu items: the translator
// knows them by name only.
class TZORVSimpleLabel : public vcl::TLabel {
  VCL_CLASS(TZORVSimpleLabel)
 public:
  using vcl::TLabel::TLabel;
};
class TZORVSystemButton : public vcl::TButton {
  VCL_CLASS(TZORVSystemButton)
 public:
  using vcl::TButton::TButton;
};
// A label of the program's own that derives from a translated class but has a name of its own.
class TMyLabel : public vcl::TTntLabel {
  VCL_CLASS(TMyLabel)
 public:
  using vcl::TTntLabel::TTntLabel;
};

// A frame whose label Inner also has a key in the form's [FormTest] section; only the frame's
// [FrameTest] section may set it, and only through TranslateFrame.
class TFrameTest : public vcl::TFrame {
  VCL_CLASS(TFrameTest)
 public:
  explicit TFrameTest(vcl::TComponent* owner) : vcl::TFrame(owner) {
    Inner = new vcl::TTntLabel(this);
    Inner->SetName("Inner");
    Inner->SetParent(this);
    Inner->SetCaption(u"design inner");
  }
  vcl::TTntLabel* Inner;
};

class TFormTest : public vcl::TForm {
  VCL_CLASS(TFormTest)
 public:
  explicit TFormTest(vcl::TComponent* owner) : vcl::TForm(owner) {
    // Each name is the key prefix in the files, e.g. "Title" reads "Title->Caption" and
    // "Title->Hint"; the design captions differ from every file value so an untouched control is
    // easy to spot.
    TitleLabel = Make<vcl::TTntLabel>("Title", u"design title");
    NameEdit = Make<vcl::TTntEdit>("Name", u"typed text");
    OkButton = Make<vcl::TTntButton>("Ok", u"design ok");
    StatusLabel = Make<TZORVSimpleLabel>("Status", u"set by code");
    CloseButton = Make<TZORVSystemButton>("Close", u"");
    CustomLabel = Make<TMyLabel>("Custom", u"design custom");
    PlainLabel = Make<vcl::TLabel>("Plain", u"design plain");
    // "Nameless" has no keys in either file, so the test expects the translator to fall back to
    // the name itself for both caption and hint.
    NamelessLabel = Make<vcl::TTntLabel>("Nameless", u"design nameless");
    PictureImage = new vcl::TTntImage(this);
    PictureImage->SetName("Picture");
    PictureImage->SetParent(this);
    OpenItem = new vcl::TTntMenuItem(this);
    OpenItem->SetName("Open");
    OpenItem->SetCaption(u"design open");
    LineItem = new vcl::TTntMenuItem(this);
    LineItem->SetName("Line");
    // The caption "-" marks a separator; although ENG has a Line->Caption key, the test expects
    // the item to be skipped entirely.
    LineItem->SetCaption(u"-");
    InnerFrame = new TFrameTest(this);
    InnerFrame->SetName("Frame");
    InnerFrame->SetParent(this);
  }
  // Creates a component with the form as owner and parent, then gives it a name and caption; used
  // for every control that takes a caption.
  template <class C>
  C* Make(const char* name, const char16_t* caption) {
    auto* c = new C(this);
    c->SetName(name);
    c->SetParent(this);
    c->SetCaption(caption);
    return c;
  }
  vcl::TTntLabel* TitleLabel;
  vcl::TTntEdit* NameEdit;
  vcl::TTntButton* OkButton;
  TZORVSimpleLabel* StatusLabel;
  TZORVSystemButton* CloseButton;
  TMyLabel* CustomLabel;
  vcl::TLabel* PlainLabel;
  vcl::TTntLabel* NamelessLabel;
  vcl::TTntImage* PictureImage;
  vcl::TTntMenuItem* OpenItem;
  vcl::TTntMenuItem* LineItem;
  TFrameTest* InnerFrame;
};

// Deleter that releases the form through Free, so FormPtr never calls delete on it directly.
struct FreeForm {
  void operator()(vcl::TCustomForm* f) const { f->Free(); }
};
using FormPtr = std::unique_ptr<TFormTest, FreeForm>;

// Joins the lines with CR LF after each one, the line end the language files use.
std::string Ini(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

class TranslateFormsTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Static so the argument array stays valid after SetUp returns; windowing and the application
    // must exist before any form is built.
    static int argc = 1;
    static char name[] = "zorv-translate-test";
    static char* argv[] = {name, nullptr};
    vcl::InitializeWindows(argc, argv);
    app_ = std::make_unique<vcl::TApplication>();
    // LC_ALL and LC_MESSAGES are cleared so LANG alone decides the starting language, which the
    // tests expect to be HUN.
    setenv("LANG", "hu_HU.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    const fs::path lng = tmp_.path() / "prog" / "LNG";
    fs::create_directories(lng);
    // ENG holds every key; a value of "never used" marks a key whose component the tests expect
    // not to take the caption from the file.
    WriteFileBytes(lng / "ENG.ini",
                   Ini({"[FormTest]", "Title->Caption=Title", "Title->Hint=The title", "Name->Caption=never used",
                        "Name->Hint=Your name", "Ok->Caption=OK", "Ok->Hint=", "Status->Caption=never used",
                        "Status->Hint=State", "Close->Hint=Hide", "Custom->Caption=never used",
                        "Plain->Caption=never used", "Picture->Hint=A picture", "Open->Caption=Open",
                        "Open->Hint=Opens it", "Line->Caption=never used", "Inner->Caption=never used",
                        "[FrameTest]", "Inner->Caption=Inner English"}));
    // HUN leaves out most hints, so those hints must come from ENG.
    WriteFileBytes(lng / "HUN.ini",
                   Ini({"[FormTest]", "Title->Caption=C\xC3\xADm", "Name->Hint=Az \xC3\xB6n neve",
                        "Ok->Caption=Rendben", "Status->Hint=\xC3\x81llapot",
                        "Close->Hint=Elrejt\xC3\xA9s \xCE\xA9",  // Omega is not in the code page
                        "Open->Caption=Megnyit\xC3\xA1s", "[FrameTest]", "Inner->Caption=Bels\xC5\x91"}));
    // The program path only locates the LNG folder beside it; no file is made at prog/zorv.
    program_ = foundation::FromFsPath((tmp_.path() / "prog" / "zorv").string());
  }
  void TearDown() override { app_.reset(); }

  std::unique_ptr<vcl::TApplication> app_;
  WideString program_;
};

TEST_F(TranslateFormsTest, CaptionsHintsAndFontsGoByExactClassNameOnly) {
  TTranslate t(program_);
  ASSERT_EQ(t.GetLanguage(), "HUN");
  // Font name and character set are stored here and applied only to the components a later
  // TranslateForm call handles.
  t.SetFont("Arial", 238);
  FormPtr form(vcl::New<TFormTest>(nullptr));
  ASSERT_TRUE(t.TranslateForm(form.get()));

  EXPECT_EQ(form->TitleLabel->Caption(), u"Cím");
  EXPECT_EQ(form->TitleLabel->Hint(), u"The title");  // Hungarian has no hint: English
  EXPECT_EQ(form->TitleLabel->Font()->Name(), "Arial");
  EXPECT_EQ(form->TitleLabel->Font()->Charset(), 238);
  // An edit gets its hint and font, never a caption.
  EXPECT_EQ(form->NameEdit->Text(), u"typed text");
  EXPECT_EQ(form->NameEdit->Hint(), u"Az ön neve");
  EXPECT_EQ(form->NameEdit->Font()->Name(), "Arial");
  EXPECT_EQ(form->OkButton->Caption(), u"Rendben");
  EXPECT_EQ(form->OkButton->Hint(), u"");  // empty in English, missing in Hungarian: stays empty
  // The simple label keeps the caption its owner set; only hint and font change.
  EXPECT_EQ(form->StatusLabel->Caption(), u"set by code");
  EXPECT_EQ(form->StatusLabel->Hint(), u"Állapot");
  EXPECT_EQ(form->StatusLabel->Font()->Name(), "Arial");
  // The system button keeps code-page text.
  EXPECT_EQ(form->CloseButton->Hint(), u"Elrejtés ?");
  EXPECT_EQ(form->CloseButton->Caption(), u"");
  // A control whose keys are in neither file gets its own name.
  EXPECT_EQ(form->NamelessLabel->Caption(), u"Nameless");
  EXPECT_EQ(form->NamelessLabel->Hint(), u"Nameless");
  // Other classes are left alone, a derived one included.
  EXPECT_EQ(form->CustomLabel->Caption(), u"design custom");
  EXPECT_EQ(form->CustomLabel->Font()->Name(), "Tahoma");
  EXPECT_EQ(form->PlainLabel->Caption(), u"design plain");
  EXPECT_EQ(form->PlainLabel->Font()->Name(), "Tahoma");
  // An image gets its hint only.
  EXPECT_EQ(form->PictureImage->Hint(), u"A picture");
  EXPECT_EQ(form->PictureImage->Font()->Name(), "Tahoma");
  // Menu items: caption and hint, but a separator is skipped entirely.
  EXPECT_EQ(form->OpenItem->Caption(), u"Megnyitás");
  EXPECT_EQ(form->OpenItem->Hint(), u"Opens it");
  EXPECT_EQ(form->LineItem->Caption(), u"-");
  EXPECT_EQ(form->LineItem->Hint(), u"");
  // A nested frame's components are its own call's business.
  EXPECT_EQ(form->InnerFrame->Inner->Caption(), u"design inner");
  // The frame's own call reads [FrameTest], giving Inner the Hungarian caption.
  ASSERT_TRUE(t.TranslateFrame(form->InnerFrame));
  EXPECT_EQ(form->InnerFrame->Inner->Caption(), u"Belső");
}

// SetLanguage and SetFont change only the translator's state; the form shows the new language and
// font after the next TranslateForm.
TEST_F(TranslateFormsTest, AChangeOfLanguageOrFontTakesEffectWhenTranslatedAgain) {
  TTranslate t(program_);
  FormPtr form(vcl::New<TFormTest>(nullptr));
  ASSERT_TRUE(t.TranslateForm(form.get()));
  ASSERT_EQ(form->OkButton->Caption(), u"Rendben");

  ASSERT_TRUE(t.SetLanguage("ENG"));
  t.SetFont("Verdana", 0);
  EXPECT_EQ(form->OkButton->Caption(), u"Rendben");  // nothing changes by itself
  EXPECT_EQ(form->OkButton->Font()->Name(), "Tahoma");
  ASSERT_TRUE(t.TranslateForm(form.get()));
  EXPECT_EQ(form->OkButton->Caption(), u"OK");
  EXPECT_EQ(form->TitleLabel->Caption(), u"Title");
  EXPECT_EQ(form->OpenItem->Caption(), u"Open");
  EXPECT_EQ(form->CloseButton->Hint(), u"Hide");
  EXPECT_EQ(form->OkButton->Font()->Name(), "Verdana");
  EXPECT_EQ(form->OkButton->Font()->Charset(), 0);
}

// With no GER file the current language is empty; both calls return false and even hints are not
// filled with component names.
TEST_F(TranslateFormsTest, WithoutACurrentLanguageNothingIsTouched) {
  setenv("LANG", "de_DE.UTF-8", 1);  // no German file
  TTranslate t(program_);
  ASSERT_EQ(t.GetLanguage(), "");
  FormPtr form(vcl::New<TFormTest>(nullptr));
  EXPECT_FALSE(t.TranslateForm(form.get()));
  EXPECT_FALSE(t.TranslateFrame(form->InnerFrame));
  EXPECT_EQ(form->TitleLabel->Caption(), u"design title");
  EXPECT_EQ(form->TitleLabel->Hint(), u"");
  EXPECT_EQ(form->InnerFrame->Inner->Caption(), u"design inner");
}

}  // namespace
