// The three word dialogs offscreen, with the image module and the Hungarian language file:
// acceptance and the comma question, the spelling marks through the hidden twin, the suggestion
// menu and the right click, the dictionary links, and pictures of the three for a person.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "client/controls/DataModuleZORV.h"
#include "client/foundation/Translate.h"
#include "client/lessons/dialogs/Form_ModifySynonym.h"
#include "client/lessons/dialogs/Form_ModifyWord.h"
#include "client/lessons/dialogs/Form_NewWord.h"
#include "platform/vcl/UiTestSupport.h"

namespace {

using vcl::testhooks::FindComponentDeep;
using vcl::testhooks::QueueModalAnswer;

// Finds the directory of the running test binary through the /proc/self/exe link (a Linux path)
// and joins the name to it, so the language files are found next to the binary whatever the
// working directory is.
WideString BesideMe(const char* name) {
  const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return vcl::Utf8ToWide((dir / name).string());
}

// What a run of the rich edit looks like: "[text]" when red and underlined, plain otherwise.
std::u16string Marks(vcl::TTntRichEdit* edit) {
  std::u16string out;
  for (const auto& r : edit->LineRuns(0)) {
    const bool marked = r.Color == vcl::clRed && r.Style.Contains(vcl::fsUnderline);
    out += marked ? u"[" + r.Text + u"]" : r.Text;
  }
  return out;
}

// The dialogs reach the spell checker, the spelling option, the question box and the dictionaries
// only through the hooks in WordDialogsContext. Here those hooks record into the fixture's fields,
// and each test changes spelling_ and answer_ to steer what the dialogs see.
class WordDialogs : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The data module and the translator are set before the three dialogs are built at the end of
    // SetUp; the captions checked later come from this language file.
    DataModuleZORV = vcl::New<TDataModuleZORV>(nullptr);
    Translator = new TTranslate(BesideMe("zorv"));
    // If the language cannot be set, SetUp fails and gtest skips the test body.
    ASSERT_TRUE(Translator->SetLanguage("HUN"));
    list_ = std::make_unique<TSpellChecker>();
    list_->LoadWordList(vcl::Utf8ToWide(ZORV_WORDS_FIXTURE));
    TWordDialogsContext& c = WordDialogsContext();
    // Each hook captures this and reads the field at call time, so a change to spelling_ or
    // answer_ in the middle of a test holds from the next call on.
    c.SpellChecker = [this] { return list_.get(); };
    c.SpellingOn = [this] { return spelling_; };
    // Records each question as "key/defaultButton", for example "QST#SZINONIMA/2", and answers
    // with answer_; the tests use 1 for yes and 2 for no.
    c.Question = [this](const AnsiString& key, int defaultButton) {
      asked_.push_back(key + "/" + std::to_string(defaultButton));
      return answer_;
    };
    c.OpenFreeDictionary = [this](const WideString& w) { opened_.push_back(u"free:" + w); };
    c.OpenLongmanDictionary = [this](const WideString& w) { opened_.push_back(u"longman:" + w); };
    newWord_ = vcl::New<TForm_NewWord>(nullptr);
    modifyWord_ = vcl::New<TForm_ModifyWord>(nullptr);
    modifySynonym_ = vcl::New<TForm_ModifySynonym>(nullptr);
  }
  void TearDown() override {
    // Freed in the reverse order of SetUp. The context is reset to a default one so that no hook
    // capturing this fixture stays installed after the test.
    newWord_->Free();
    modifyWord_->Free();
    modifySynonym_->Free();
    WordDialogsContext() = TWordDialogsContext();
    delete Translator;
    Translator = nullptr;
    DataModuleZORV->Free();
    DataModuleZORV = nullptr;
    UiTest::TearDown();
  }
  // Shows the dialog modally; each step runs inside the modal loop and may click its controls.
  // A dialog still open after the last step closes with kStillOpen.
  static constexpr vcl::TModalResult kStillOpen = 99;
  // The queued answer runs inside ShowModal's loop and runs the steps in order. It stops as soon
  // as a step has set a modal result, so later steps never run. If no step closed the dialog,
  // kStillOpen ends the loop, so the call always returns. For example, {Click Ok} with an empty
  // English field returns 99.
  vcl::TModalResult Show(vcl::TForm* form, std::vector<std::function<void()>> steps) {
    QueueModalAnswer([steps](vcl::TCustomForm& f) {
      for (const auto& step : steps) {
        step();
        if (f.ModalResult() != vcl::mrNone) return;
      }
      f.SetModalResult(kStillOpen);
    });
    return form->ShowModal();
  }
  // The button is looked up by name only when the step runs. The name must be that of a TButton
  // somewhere in the form, and the pointer is kept, so it must outlive the step, as a literal
  // does.
  static std::function<void()> Click(vcl::TForm* form, const char* name) {
    return [form, name] { dynamic_cast<vcl::TButton*>(FindComponentDeep(form, name))->Click(); };
  }

  std::unique_ptr<TSpellChecker> list_;
  bool spelling_ = true;
  // Defaults to 2, the answer the comma test treats as no.
  int answer_ = 2;
  std::vector<std::string> asked_;
  std::vector<std::u16string> opened_;
  TForm_NewWord* newWord_ = nullptr;
  TForm_ModifyWord* modifyWord_ = nullptr;
  TForm_ModifySynonym* modifySynonym_ = nullptr;
};

TEST_F(WordDialogs, EmptyFieldsKeepTheDialogOpenAndDeleteAlwaysCloses) {
  struct Case {
    const char* name;
    vcl::TForm* form;
    vcl::TTntRichEdit* dst;
    vcl::TTntEdit* src;
    const char16_t *dstText, *srcText;
    const char* button;
    vcl::TModalResult result;
  };
  // New word needs both fields, Modify needs only the Hungarian one, and Delete closes even with
  // both empty. The synonym dialog has no rich edit (dst is null) and closes when empty. The
  // expected results are 1 for accept, 2 for back and 5 for delete.
  const std::vector<Case> cases = {
      {"new word, both", newWord_, newWord_->TntRichEditDST, newWord_->TNTEditSRC, u"house", u"ház", "ZORVColorButtonOk", 1},
      {"new word, no English", newWord_, newWord_->TntRichEditDST, newWord_->TNTEditSRC, u"", u"ház", "ZORVColorButtonOk", kStillOpen},
      {"new word, no Hungarian", newWord_, newWord_->TntRichEditDST, newWord_->TNTEditSRC, u"house", u"", "ZORVColorButtonOk", kStillOpen},
      {"modify, no English", modifyWord_, modifyWord_->TntRichEditDST, modifyWord_->TNTEditSRC, u"", u"ház", "ZORVColorButtonModify", 1},
      {"modify, no Hungarian", modifyWord_, modifyWord_->TntRichEditDST, modifyWord_->TNTEditSRC, u"house", u"", "ZORVColorButtonModify", kStillOpen},
      {"delete, empty", modifyWord_, modifyWord_->TntRichEditDST, modifyWord_->TNTEditSRC, u"", u"", "ZORVColorButtonDelete", 5},
      {"back", newWord_, newWord_->TntRichEditDST, newWord_->TNTEditSRC, u"house", u"ház", "ZORVColorButtonCancel", 2},
      {"synonyms, empty", modifySynonym_, nullptr, modifySynonym_->TNTEditSRC, u"", u"", "ZORVColorButtonModify", 1},
  };
  // The same three dialog objects are reused across cases, so every case sets both texts again
  // rather than relying on the previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dst) c.dst->SetText(c.dstText);
    c.src->SetText(c.srcText);
    EXPECT_EQ(Show(c.form, {Click(c.form, c.button)}), c.result);
  }
  // None of the texts has a comma, so no question may have been asked.
  EXPECT_TRUE(asked_.empty());
  // The captions come from the language file.
  EXPECT_EQ(newWord_->ZORVColorButtonOk->Caption(), u"Felvesz");
  EXPECT_EQ(modifyWord_->ZORVColorButtonDelete->Caption(), u"Töröl");
  EXPECT_EQ(modifySynonym_->ZORVColorButtonModify->Caption(), u"Módosít");
}

TEST_F(WordDialogs, ACommaAsksWhetherTheTextIsASynonymList) {
  // Yes: semicolons, the dialog stays open, and the second "Felvesz" closes it.
  newWord_->TntRichEditDST->SetText(u"pear");
  newWord_->TNTEditSRC->SetText(u"alma, körte");
  answer_ = 1;
  // Starts at -1 so that a left-over value cannot pass; 0 after the first click means the dialog
  // stayed open while the question was answered.
  vcl::TModalResult afterFirst = -1;
  EXPECT_EQ(Show(newWord_, {Click(newWord_, "ZORVColorButtonOk"), [&] { afterFirst = newWord_->ModalResult(); },
                            Click(newWord_, "ZORVColorButtonOk")}),
            1);
  EXPECT_EQ(afterFirst, 0);
  EXPECT_EQ(newWord_->TNTEditSRC->Text(), u"alma; körte");
  EXPECT_EQ(asked_, std::vector<std::string>{"QST#SZINONIMA/2"});  // No is the default

  // No: closes at once with the comma kept; unless an empty field keeps it open anyway.
  asked_.clear();
  answer_ = 2;
  // With No, each case asks once (four questions in all). The new-word dialog with an empty
  // English field still stays open after the question.
  const struct {
    vcl::TForm* form;
    const char* button;
    const char16_t* dst;
    vcl::TModalResult result;
  } cases[] = {{newWord_, "ZORVColorButtonOk", u"pear", 1},
               {newWord_, "ZORVColorButtonOk", u"", kStillOpen},
               {modifyWord_, "ZORVColorButtonModify", u"", 1},
               {modifySynonym_, "ZORVColorButtonModify", u"", 1}};
  for (const auto& c : cases) {
    // Fields are looked up by name because the three forms are different classes. The if skips dst
    // when no rich edit is found, as on the synonym dialog.
    auto* src = dynamic_cast<vcl::TTntEdit*>(FindComponentDeep(c.form, "TNTEditSRC"));
    if (auto* dst = dynamic_cast<vcl::TTntRichEdit*>(FindComponentDeep(c.form, "TntRichEditDST"))) dst->SetText(c.dst);
    src->SetText(u"alma, körte");
    EXPECT_EQ(Show(c.form, {Click(c.form, c.button)}), c.result) << c.form->ClassName();
    EXPECT_EQ(src->Text(), u"alma, körte");
  }
  EXPECT_EQ(asked_.size(), 4u);
}

TEST_F(WordDialogs, MarksAreMadeOnceForEachTextAndKeepTheCaret) {
  vcl::TTntRichEdit* dst = newWord_->TntRichEditDST;
  dst->SetText(u"I seen teh");
  // The caret sits inside "seen" before showing; marking must leave it at 2.
  dst->SetSelStart(2);
  std::u16string shown;
  int caret = -1;
  // The marks are read inside the modal loop, after showing has run the check.
  Show(newWord_, {[&] {
         shown = Marks(dst);
         caret = dst->SelStart();
       }});
  EXPECT_EQ(shown, u"I seen [teh]");
  EXPECT_EQ(caret, 2);
  // The hidden twin stays invisible after the marks are made.
  EXPECT_FALSE(newWord_->TntRichEditTmpDST->Visible());

  // The composer puts the same text back, plain: it is not marked again until it changes.
  dst->SetText(u"I seen teh");
  std::u16string again, changed;
  Show(newWord_, {[&] {
         again = Marks(dst);
         dst->SetText(u"I seen teh dgo");
         changed = Marks(dst);
       }});
  EXPECT_EQ(again, u"I seen teh");
  EXPECT_EQ(changed, u"I seen [teh] [dgo]");

  // With the option off nothing is marked; each dialog remembers its own text.
  spelling_ = false;
  // With the option off this dialog shows its text unmarked. After turning the option on, a
  // changed text is marked in this dialog independently of the new-word dialog.
  modifyWord_->TntRichEditDST->SetText(u"teh");
  Show(modifyWord_, {[&] { shown = Marks(modifyWord_->TntRichEditDST); }});
  EXPECT_EQ(shown, u"teh");
  spelling_ = true;
  modifyWord_->TntRichEditDST->SetText(u"teh cat");
  Show(modifyWord_, {[&] { shown = Marks(modifyWord_->TntRichEditDST); }});
  EXPECT_EQ(shown, u"[teh] cat");
}

// Shows the new-word dialog modelessly at a fixed place, so mouse clicks land on real widget
// geometry.
class WordDialogMenu : public WordDialogs {
 protected:
  void SetUp() override {
    WordDialogs::SetUp();
    newWord_->SetLeft(100);
    newWord_->SetTop(100);
    newWord_->Show();
    dst_ = newWord_->TntRichEditDST;
  }
  void TearDown() override {
    // Closes any suggestion menu still open before the base TearDown frees the dialog.
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    WordDialogs::TearDown();
  }
  // A right click on the field's first character.
  void RightClickFirstWord() { vcl::testhooks::MouseClick(dst_, 3, dst_->Height() / 2, vcl::mbRight); }
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    // Reads every item, including unused slots, whose captions are empty.
    for (auto* item : newWord_->SuggestedStr) out.push_back(item->Caption());
    return out;
  }
  vcl::TTntRichEdit* dst_ = nullptr;
};

TEST_F(WordDialogMenu, ARightClickMovesTheCaretAndOffersThatWordsSuggestions) {
  dst_->SetText(u"kat dgo");
  // Leaves the caret at 7 so the test shows that the click moved it: the suggestions must be for
  // "kat" and not for "dgo".
  dst_->SetSelStart(7);  // after "dgo": the old caret's word would be "dgo"
  RightClickFirstWord();
  EXPECT_LT(dst_->SelStart(), 3);
  EXPECT_TRUE(newWord_->TntPopupMenuWrite->Showing());
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"cat", u"cat", u"kit", u"cats", u"Kitty", u"", u"", u""}));

  // Choosing an item replaces the word around the caret, which is marked again.
  newWord_->SuggestedStr[2]->Click();
  EXPECT_EQ(dst_->Text(), u"kit dgo");
  EXPECT_EQ(Marks(dst_), u"kit [dgo]");
}

TEST_F(WordDialogMenu, NoMenuWithTheOptionOffOrWithoutAWord) {
  spelling_ = false;
  dst_->SetText(u"kat dog");
  RightClickFirstWord();
  EXPECT_FALSE(newWord_->TntPopupMenuWrite->Showing());

  spelling_ = true;
  const struct {
    const char16_t* text;
    int caret;
  } cases[] = {{u"a, (b", 3}, {u"", 0}, {u"  ", 1}};
  // Each caret lies on no word: at "(" after ", " in "a, (b", in an empty text, or among spaces.
  // Handled set to true means the handler suppressed the menu.
  for (const auto& c : cases) {
    dst_->SetText(c.text);
    dst_->SetSelStart(c.caret);
    bool handled = false;
    newWord_->TntRichEditDSTContextPopup(dst_, vcl::TPoint(0, 0), handled);
    EXPECT_TRUE(handled) << vcl::WideToUtf8(c.text);
  }
}

TEST_F(WordDialogs, TheLinksOpenTheDictionariesAndGoBack) {
  const struct {
    vcl::TForm* form;
    vcl::TTntRichEdit* dst;
    const char* link;
    const char16_t* opened;
  } cases[] = {{newWord_, newWord_->TntRichEditDST, "ZORVSimpleLabel1", u"free:to go"},
               {newWord_, newWord_->TntRichEditDST, "ZORVSimpleLabel2", u"longman:to go"},
               {modifyWord_, modifyWord_->TntRichEditDST, "ZORVSimpleLabel1", u"free:to go"},
               {modifyWord_, modifyWord_->TntRichEditDST, "ZORVSimpleLabel2", u"longman:to go"}};
  for (const auto& c : cases) {
    opened_.clear();
    c.dst->SetText(u"to go");
    auto* link = dynamic_cast<vcl::TControl*>(FindComponentDeep(c.form, c.link));
    // Each link opens its dictionary with the whole English text, "to go", and the dialog then
    // closes with 2.
    EXPECT_EQ(Show(c.form, {[link] { link->OnClick(link); }}), 2) << c.link;
    EXPECT_EQ(opened_, std::vector<std::u16string>{c.opened});
  }
}

TEST_F(WordDialogMenu, Pictures) {
  const auto dir = uitest::ArtifactDir();
  dst_->SetText(u"I seen teh dog");
  newWord_->TNTEditSRC->SetText(u"láttam a kutyát");
  newWord_->ZORVSimpleLabelDST->SetCaption(u"ENG");
  newWord_->ZORVSimpleLabelSRC->SetCaption(u"HUN");
  // Runs the selection handler directly so the marks are made without a modal loop.
  newWord_->TntRichEditDSTSelectionChange(dst_);
  // Caret 8 falls inside "teh" (characters 7 to 9), so the handler accepts the word and fills the
  // suggestions.
  dst_->SetSelStart(8);
  bool handled = false;
  newWord_->TntRichEditDSTContextPopup(dst_, vcl::TPoint(0, 0), handled);
  ASSERT_FALSE(handled);
  const QPoint at = newWord_->Widget()->mapToGlobal(QPoint(60, 28));
  newWord_->TntPopupMenuWrite->Popup(at.x(), at.y());
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr);
  // Waits for the popup to be really shown before grabbing it.
  ASSERT_TRUE(Pump([&] { return menu->isVisible(); }));
  // The form and its open menu in one picture.
  QImage form = newWord_->Widget()->grab().toImage();
  const QPoint menuAt = newWord_->Widget()->mapFromGlobal(menu->pos());
  // The canvas covers both the form and the menu at its offset, with white outside. For example, a
  // 400-pixel-wide form and a 150-pixel-wide menu at x=300 give a width of 450.
  QImage picture(std::max(form.width(), menuAt.x() + menu->width()), std::max(form.height(), menuAt.y() + menu->height()),
                 QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.drawImage(0, 0, form);
  p.drawImage(menuAt, menu->grab().toImage());
  p.end();
  EXPECT_TRUE(picture.save(QString::fromStdString((dir / "newword-suggestions.png").string())));
  menu->close();

  modifyWord_->TntRichEditDST->SetText(u"house");
  modifyWord_->TNTEditSRC->SetText(u"ház");
  modifyWord_->ZORVSimpleLabelDST->SetCaption(u"ENG");
  modifyWord_->ZORVSimpleLabelSRC->SetCaption(u"HUN");
  // Shown modelessly so that the grab has a laid-out window to capture.
  modifyWord_->Show();
  EXPECT_TRUE(vcl::testhooks::GrabToPng(modifyWord_, (dir / "modify-word.png").string()));
  modifySynonym_->ZORVSimpleLabelDSTORI->SetCaption(u"ENG");
  modifySynonym_->ZORVSimpleLabelSRCORI->SetCaption(u"HUN");
  modifySynonym_->ZORVSimpleLabelSRC->SetCaption(u"HUN");
  modifySynonym_->TntLabelDSTORI->SetCaption(u"house");
  modifySynonym_->TntLabelSRCORI->SetCaption(u"ház; épület");
  modifySynonym_->TNTEditSRC->SetText(u"ház; épület; otthon");
  modifySynonym_->Show();
  EXPECT_TRUE(vcl::testhooks::GrabToPng(modifySynonym_, (dir / "modify-synonym.png").string()));
}

}  // namespace
