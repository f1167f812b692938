/*
 * Tests the form layer built on Qt widgets: modal dialogs driven by queued answers, keys and
 * clicks, the meddler hook, close queries, posted messages, component ownership and lookup, create
 * and destroy events, window ownership, visual properties and popup-menu images. Before calling
 * ShowModal, a test queues answers in the test hooks; each answer runs while the modal window is
 * up. A modal shown with no answer, or one still open after all its answers, ends with mrCancel,
 * and TakeUnansweredModals records it. Tests that involve non-modal windows or posted messages
 * call Pump until a condition holds.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

using namespace vcl;
namespace hooks = vcl::testhooks;

namespace {

class Forms : public uitest::UiTest {};

// A dialog in the shape of the program's: an edit, a memo, OK as default, Cancel as cancel,
// and a third button that only closes with its own result.
class TFormDialog : public TForm {
  VCL_CLASS(TFormDialog)
 public:
  // Builds the form and its controls in a fixed creation order.
  explicit TFormDialog(TComponent* owner) : TForm(owner) {
    SetBounds(0, 0, 300, 200);
    Edit = New<TTntEdit>(this);
    Edit->SetName("TntEdit1");
    Edit->SetParent(this);
    Edit->SetBounds(10, 10, 120, 21);
    Memo = New<TTntMemo>(this);
    Memo->SetName("TntMemo1");
    Memo->SetParent(this);
    Memo->SetBounds(10, 40, 120, 60);
    Ok = MakeButton("ButtonOk", u"Rendben", mrOk, 10);
    Ok->SetDefault(true);
    Cancel = MakeButton("ButtonCancel", u"Vissza", mrCancel, 100);
    Cancel->SetCancel(true);
    No = MakeButton("ButtonNo", u"Nem", mrNo, 190);
    // Keep has no modal result, so clicking it runs OnClick but does not end the modal loop; 280 -
    // 75 = 205 places it at the right edge, below the other buttons.
    Keep = MakeButton("ButtonKeep", u"Marad", mrNone, 280 - 75);
    Keep->SetTop(140);
    // Tab order 0 gives the edit the first focus when the dialog opens, which the first answer in
    // ShowModalAnswersEnterEscAndQueuedAnswers checks.
    Edit->SetTabOrder(0);
  }
  // Every button shares top 110 and a 75 x 25 size; only its left edge differs.
  TTntButton* MakeButton(const char* name, const char16_t* caption, TModalResult mr, int left) {
    auto* b = New<TTntButton>(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetCaption(caption);
    b->SetModalResult(mr);
    b->SetBounds(left, 110, 75, 25);
    return b;
  }
  TTntEdit* Edit;
  TTntMemo* Memo;
  TTntButton *Ok, *Cancel, *No, *Keep;
};

TEST_F(Forms, ShowModalAnswersEnterEscAndQueuedAnswers) {
  std::unique_ptr<TFormDialog> f(New<TFormDialog>(nullptr));
  // Enter in the edit presses the default button.
  hooks::QueueModalAnswer([&](TCustomForm&) {
    EXPECT_TRUE(f->Edit->Focused()) << "the first tab stop has the focus";
    // Enter typed in the edit goes to the default button, whose modal result mrOk ends the dialog.
    hooks::PressKey(f.get(), VK_RETURN);
  });
  EXPECT_EQ(f->ShowModal(), mrOk);
  EXPECT_FALSE(f->Visible());
  // Esc presses the cancel button.
  hooks::QueueModalKey(VK_ESCAPE);
  EXPECT_EQ(f->ShowModal(), mrCancel);
  // A focused button takes Enter for itself.
  hooks::QueueModalAnswer([&](TCustomForm&) {
    f->No->SetFocus();
    hooks::PressKey(f.get(), VK_RETURN);
  });
  EXPECT_EQ(f->ShowModal(), mrNo);
  // The memo keeps Enter; a button with result 0 keeps the window open; then a queued result.
  int clicks = 0;
  f->Keep->OnClick = [&](TObject*) { ++clicks; };
  // The three answers queued here are used one after another in the same ShowModal, because the
  // first two leave the window open: the memo keeps Enter as a line break, and Keep has result
  // mrNone.
  hooks::QueueModalAnswer([&](TCustomForm&) {
    f->Memo->SetFocus();
    hooks::PressKey(f.get(), VK_RETURN);
  });
  hooks::QueueModalAnswer([&](TCustomForm& form) {
    EXPECT_EQ(form.ModalResult(), mrNone);
    EXPECT_TRUE(form.Visible());
    hooks::MouseClick(f->Keep, 5, 5);
  });
  hooks::QueueModalAnswer([&](TCustomForm& form) {
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(form.Visible());
    form.SetModalResult(mrYes);
  });
  EXPECT_EQ(f->ShowModal(), mrYes);
  EXPECT_EQ(f->Memo->Text(), u"\r\n") << "Enter went into the memo";
  // All three answers were consumed, and none of the four dialogs ended for lack of an answer.
  EXPECT_EQ(hooks::PendingModalAnswers(), 0u);
  EXPECT_TRUE(hooks::TakeUnansweredModals().empty());
}

TEST_F(Forms, ModalWindowWithoutAnAnswerEndsAtOnceAndIsRecorded) {
  std::unique_ptr<TFormDialog> f(New<TFormDialog>(nullptr));
  // Without a cancel button, Esc has nothing to press, so the first ShowModal is recorded as
  // having no answer, and the second as left open.
  f->Cancel->SetCancel(false);
  EXPECT_EQ(f->ShowModal(), mrCancel);
  hooks::QueueModalKey(VK_ESCAPE);  // no cancel button now: the key does nothing
  EXPECT_EQ(f->ShowModal(), mrCancel);
  auto un = hooks::TakeUnansweredModals();
  ASSERT_EQ(un.size(), 2u);
  EXPECT_EQ(un[0], "TFormDialog (no answer)");
  EXPECT_EQ(un[1], "TFormDialog (left open)");
  // An answer for another class is not taken.
  hooks::QueueModalResult(mrOk, "TForm_Question");
  EXPECT_EQ(f->ShowModal(), mrCancel);
  EXPECT_EQ(hooks::PendingModalAnswers(), 1u);
}

// The meddler runs inside each modal window before its answer and inside each file dialog, never
// inside itself, and ends with its scope.
TEST_F(Forms, TheMeddlerRunsInsideEveryModalWindowAndDialogButNotInsideItself) {
  std::unique_ptr<TFormDialog> f(New<TFormDialog>(nullptr));
  std::unique_ptr<TForm> inner(New<TForm>(nullptr));
  std::vector<std::string> seen;
  {
    // The meddler receives a place name: "modal" for ShowModal, "dialog" for Execute, and whatever
    // Meddle is given. Each call also opens inner modally, which gets no answer and adds one
    // "TForm (no answer)" to the record, three in all.
    hooks::ScopedMeddler meddler([&](const char* where) {
      seen.push_back(std::string(where) + (f->Visible() ? " over a shown window" : ""));
      // A window the meddler opens itself is not meddled with (nor answered here).
      EXPECT_EQ(inner->ShowModal(), mrCancel);
    });
    hooks::QueueModalAnswer(
        [&](TCustomForm& form) {
          seen.push_back("answer");
          form.SetModalResult(mrNo);
        },
        "TFormDialog");
    EXPECT_EQ(f->ShowModal(), mrNo);
    TOpenDialog open(nullptr);
    hooks::QueueDialogAnswer([&](TCommonDialog&) {
      seen.push_back("file chosen");
      return true;
    });
    EXPECT_TRUE(open.Execute());
    hooks::Meddle("question");
  }
  // The meddler's scope has ended, so this ShowModal adds nothing to seen.
  hooks::QueueModalResult(mrOk);
  EXPECT_EQ(f->ShowModal(), mrOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"modal over a shown window", "answer", "dialog", "file chosen", "question"}));
  EXPECT_EQ(hooks::TakeUnansweredModals(), std::vector<AnsiString>(3, "TForm (no answer)"));
}

TEST_F(Forms, CloseQueryCanRefuseAClose) {
  std::unique_ptr<TFormDialog> f(New<TFormDialog>(nullptr));
  bool allow = false;
  int queries = 0;
  std::vector<TCloseAction> closes;
  // The query sets can from allow, so the tests can refuse a close and then permit one.
  f->OnCloseQuery = [&](TObject* s, bool& can) {
    EXPECT_EQ(s, f.get());
    ++queries;
    can = allow;
  };
  f->OnClose = [&](TObject*, TCloseAction& a) { closes.push_back(a); };

  f->Show();
  f->Close();
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(closes.empty());
  // The close box asks the same way.
  QCloseEvent box;
  // A close-box event goes through the same OnCloseQuery, so it also leaves the form visible, and
  // queries reaches 2.
  QApplication::sendEvent(f->Widget(), &box);
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(queries, 2);
  allow = true;
  f->Close();
  EXPECT_FALSE(f->Visible());
  ASSERT_EQ(closes.size(), 1u);
  // A plain form closes by hiding.
  EXPECT_EQ(closes[0], caHide);

  // Modal: a button's result is taken back while the query refuses.
  allow = false;
  closes.clear();
  // While the query refuses, the Ok click's result is reset to mrNone and the window stays up. The
  // next answer then allows the close and clicks again, giving mrOk and one OnClose.
  hooks::QueueModalClick("ButtonOk");
  hooks::QueueModalAnswer([&](TCustomForm& form) {
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.ModalResult(), mrNone);
    allow = true;
    f->Ok->Click();
  });
  EXPECT_EQ(f->ShowModal(), mrOk);
  EXPECT_EQ(closes.size(), 1u);
  // OnClose may keep the window too.
  f->OnClose = [](TObject*, TCloseAction& a) { a = caNone; };
  hooks::QueueModalClick("ButtonOk");
  EXPECT_EQ(f->ShowModal(), mrCancel) << "kept open, then ended for want of answers";
  EXPECT_EQ(hooks::TakeUnansweredModals().size(), 1u);
}

// A form that receives the program's own messages.
class TFormListener : public TForm {
  VCL_CLASS(TFormListener)
 public:
  using TForm::TForm;
  // Only WM_USER + 13 is handled here, by recording WParam and returning 1; every other message
  // goes to TForm::Dispatch, so WM_CLOSE still closes the form.
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_USER + 13) {
      received.push_back(static_cast<int>(m.WParam));
      m.Result = 1;
      return;
    }
    TForm::Dispatch(m);
  }
  std::vector<int> received;
};

TEST_F(Forms, PostedMessagesReachTheFormOnTheUserInterfaceThread) {
  std::unique_ptr<TFormListener> f(New<TFormListener>(nullptr));
  f->Show();
  HWND h = f->Handle();
  std::atomic<bool> otherThread{false};
  std::thread worker([&] {
    // The messages are posted from a worker thread but delivered on the user interface thread when
    // Pump runs the event loop, in the order they were posted.
    for (int i = 1; i <= 3; ++i) PostMessage(h, WM_USER + 13, static_cast<WPARAM>(i), 0);
    otherThread = true;
  });
  worker.join();
  ASSERT_TRUE(Pump([&] { return f->received.size() == 3; }));
  EXPECT_EQ(f->received, (std::vector<int>{1, 2, 3}));
  // Perform delivers the message at once and returns the Result that Dispatch set.
  EXPECT_EQ(f->Perform(WM_USER + 13, 9), 1);
  // WM_CLOSE closes as the close box does.
  PostMessage(h, WM_CLOSE);
  ASSERT_TRUE(Pump([&] { return !f->Visible(); }));
  // A freed form's handle takes no more messages.
  f.reset();
  // After the form is freed, posting to its old handle fails.
  EXPECT_FALSE(PostMessage(h, WM_USER + 13, 1, 0));
}

class TComponentProbe : public TComponent {
  VCL_CLASS(TComponentProbe)
 public:
  // log is not owned and must outlive the probe; the destructor records the probe's name, so the
  // test can see that the owner freed it.
  TComponentProbe(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), log_(log) {}
  ~TComponentProbe() override { log_->push_back("free " + Name()); }

 private:
  std::vector<std::string>* log_;
};

class TFrameInner : public TFrame {
  VCL_CLASS(TFrameInner)
 public:
  explicit TFrameInner(TComponent* owner) : TFrame(owner) {
    auto* l = New<TTntLabel>(this);
    l->SetName("TntLabelInner");
    l->SetParent(this);
  }
};

class TLabelOfMine : public TTntLabel {
  VCL_CLASS(TLabelOfMine)
 public:
  using TTntLabel::TTntLabel;
};

// Without VCL_CLASS, ClassName reports the base class.
class TTntLabelUndeclared : public TTntLabel {
 public:
  using TTntLabel::TTntLabel;
};

class TFormWalk : public TForm {
  VCL_CLASS(TFormWalk)
 public:
  using TForm::TForm;
};

TEST_F(Forms, WalkingAFormYieldsEveryComponentByClassAndNameInCreationOrder) {
  std::vector<std::pair<std::string, std::string>> made;
  std::vector<std::string> log;
  auto* f = New<TFormWalk>(nullptr);
  auto note = [&](TComponent* c, const char* cls, const char* name) {
    c->SetName(name);
    made.emplace_back(cls, name);
  };
  auto* panel = New<TTntPanel>(f);
  note(panel, "TTntPanel", "TntPanel1");
  panel->SetParent(f);
  // Ownership decides which list a component appears in, not parenting: this button is owned by
  // the form although it sits on the panel, and the menu item below is owned by the form although
  // it is added to the menu.
  auto* inPanel = New<TTntButton>(f);  // owned by the form, placed on the panel
  note(inPanel, "TTntButton", "TntButton1");
  inPanel->SetParent(panel);
  note(New<TTntLabel>(f), "TTntLabel", "TntLabel1");
  note(New<TLabelOfMine>(f), "TLabelOfMine", "LabelMine");
  note(New<TTntCheckBox>(f), "TTntCheckBox", "TntCheckBox1");
  note(New<TTntRadioButton>(f), "TTntRadioButton", "TntRadioButton1");
  note(New<TTntEdit>(f), "TTntEdit", "TntEdit1");
  note(New<TImageList>(f), "TImageList", "ImageListButton");
  auto* menu = New<TPopupMenu>(f);
  note(menu, "TPopupMenu", "TntPopupMenu1");
  auto* item = New<TMenuItem>(f);
  note(item, "TMenuItem", "N1");
  menu->Items()->Add(item);
  note(New<TTntImage>(f), "TTntImage", "TntImage1");
  auto* frame = New<TFrameInner>(f);
  note(frame, "TFrameInner", "FrameInner1");
  frame->SetParent(f);
  // A plain new with an owner registers the component the same way New does.
  note(new TComponentProbe(f, &log), "TComponentProbe", "Probe");

  ASSERT_EQ(f->ComponentCount(), static_cast<int>(made.size()));
  for (int i = 0; i < f->ComponentCount(); ++i) {
    EXPECT_EQ(f->Components(i)->ClassName(), made[static_cast<size_t>(i)].first) << i;
    EXPECT_EQ(f->Components(i)->Name(), made[static_cast<size_t>(i)].second) << i;
  }
  // The frame's own components are the frame's.
  EXPECT_EQ(frame->ComponentCount(), 1);
  EXPECT_EQ(frame->Components(0)->ClassName(), "TTntLabel");
  // FindComponent matches names regardless of case ("tntlabel1") and searches only the form's own
  // components, not the frame's.
  EXPECT_EQ(f->FindComponent("tntlabel1"), f->Components(2));
  EXPECT_EQ(f->FindComponent("TntLabelInner"), nullptr);
  // A subclass that does not name itself answers its base's name.
  TTntLabelUndeclared undeclared(nullptr);
  EXPECT_EQ(undeclared.ClassName(), "TTntLabel");

  // Freeing the form frees what it owns.
  f->Free();
  EXPECT_EQ(log, (std::vector<std::string>{"free Probe"}));
}

class TFormLife : public TForm {
  VCL_CLASS(TFormLife)
 public:
  explicit TFormLife(TComponent* owner) : TForm(owner) {
    label = New<TTntLabel>(this);
    label->SetName("Label");
    // The handler is set inside the constructor, yet created being true shows that OnCreate runs
    // after construction, once the label exists.
    OnCreate = [this](TObject*) { created = label != nullptr; };
  }
  TTntLabel* label;
  bool created = false;
};

TEST_F(Forms, CreateAndDestroyEventsSeeTheWholeForm) {
  auto* f = New<TFormLife>(nullptr);
  EXPECT_TRUE(f->created);
  bool destroyedWithLabel = false;
  f->OnDestroy = [&](TObject*) { destroyedWithLabel = f->FindComponent("Label") == f->label; };
  // Release frees the form once the waiting messages are handled.
  bool freed = false;
  f->Show();
  // Watch is owned by the form, so its destructor marks when the form has freed it.
  struct Watch : TComponent {
    bool* flag;
    Watch(TComponent* o, bool* fl) : TComponent(o), flag(fl) {}
    ~Watch() override { *flag = true; }
  };
  new Watch(f, &freed);
  // Release defers the free: nothing is freed until Pump handles the waiting messages.
  f->Release();
  EXPECT_FALSE(freed);
  ASSERT_TRUE(Pump([&] { return freed; }));
  EXPECT_TRUE(destroyedWithLabel);
}

class TFormNoOwner : public TForm {
  VCL_CLASS(TFormNoOwner)
 public:
  using TForm::TForm;

 protected:
  void CreateParams(TCreateParams& p) override {
    TForm::CreateParams(p);
    // Clearing WndParent gives the window its own taskbar entry and no transient parent, as the
    // test checks.
    p.WndParent = nullptr;
  }
};

TEST_F(Forms, WindowsBelongToTheirOwnerUnlessTheyAskForTheirOwnEntry) {
  std::unique_ptr<TForm> main(New<TForm>(nullptr));
  SetMainForm(main.get());
  main->SetBounds(100, 80, 400, 300);
  main->Show();
  auto* owned = New<TForm>(main.get());
  auto* free = New<TFormNoOwner>(main.get());
  owned->Show();
  free->Show();
  EXPECT_FALSE(owned->Widget()->property("zorvOwnTaskbarEntry").toBool());
  EXPECT_EQ(owned->Widget()->windowHandle()->transientParent(), main->Widget()->windowHandle());
  EXPECT_TRUE(free->Widget()->property("zorvOwnTaskbarEntry").toBool());
  EXPECT_EQ(free->Widget()->windowHandle()->transientParent(), nullptr);
  // Closing the main window ends the application.
  main->Close();
  EXPECT_TRUE(app_->Terminated());
  SetMainForm(nullptr);
}

TEST_F(Forms, PositionOpacityColourKeyAndStayOnTop) {
  std::unique_ptr<TForm> owner(New<TForm>(nullptr));
  owner->SetBounds(50, 40, 400, 300);
  owner->Show();
  auto* f = New<TForm>(owner.get());
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 100, 60);
  // Centring on the owner: left = 50 + (400 - 100) / 2 = 200, top = 40 + (300 - 60) / 2 = 160.
  f->SetPosition(poOwnerFormCenter);
  f->SetFormStyle(fsStayOnTop);
  f->SetAlphaBlend(true);
  // 43 out of 255 gives an opacity of about 0.169.
  f->SetAlphaBlendValue(43);
  f->SetColor(clWhite);
  // With a white background made transparent, only the navy panel's pixels stay in the mask, so
  // its bounding box is the panel's bounds.
  f->SetTransparentColorValue(clWhite);
  f->SetTransparentColor(true);
  auto* logo = New<TPanel>(f);
  logo->SetParent(f);
  logo->SetBevelOuter(bvNone);
  logo->SetColor(clNavy);
  logo->SetBounds(20, 10, 30, 20);
  f->Show();
  EXPECT_EQ(f->Left(), 50 + (400 - 100) / 2);
  EXPECT_EQ(f->Top(), 40 + (300 - 60) / 2);
  EXPECT_NEAR(f->Widget()->windowOpacity(), 43 / 255.0, 0.01);
  EXPECT_TRUE(f->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  // Only the logo's pixels are left of the window.
  QRegion mask = f->Widget()->mask();
  EXPECT_EQ(mask.boundingRect(), QRect(20, 10, 30, 20));
  // The centring happens at the first showing only.
  f->Hide();
  f->SetLeft(5);
  f->Show();
  EXPECT_EQ(f->Left(), 5);
}

// A menu item shows the picture its ImageIndex names in the menu's image list; one without an
// index, or with one the list lacks, shows none.
TEST_F(Forms, PopupMenuItemsShowThePicturesOfTheirImageIndex) {
  std::unique_ptr<TForm> owner(New<TForm>(nullptr));
  auto* images = New<TImageList>(owner.get());
  images->SetSize(8, 8);
  TBitmap strip;
  strip.SetSize(16, 8);
  strip.Canvas()->Brush()->SetColor(clRed);
  strip.Canvas()->FillRect(TRect(0, 0, 16, 8));
  // The 16-pixel-wide strip, cut into 8 x 8 images, gives indexes 0 and 1, so index 1 exists while
  // -1 and 5 do not.
  ASSERT_EQ(images->AddMasked(&strip, clNone), 0);
  auto* menu = New<TPopupMenu>(owner.get());
  menu->SetImages(images);
  const int indexes[] = {1, -1, 5};
  for (int index : indexes) {
    auto* item = New<TMenuItem>(owner.get());
    item->SetCaption(u"x");
    item->SetImageIndex(index);
    menu->Items()->Add(item);
  }
  menu->Popup(10, 10);
  QMenu* shown = nullptr;
  // The popup is found as the visible top-level QMenu; its actions follow the order in which the
  // items were added.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown = m;
  ASSERT_NE(shown, nullptr);
  const QList<QAction*> actions = shown->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_FALSE(actions[0]->icon().isNull());
  EXPECT_TRUE(actions[1]->icon().isNull());
  EXPECT_TRUE(actions[2]->icon().isNull());
  shown->close();
}

}  // namespace
