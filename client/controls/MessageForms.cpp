/*
 * Builds the message and question windows on one base class. The base constructor makes five
 * hidden centred labels and a hidden word-wrapping memo, and AddButton adds buttons that it
 * remembers. LayoutLines passes the text through the memo, copies up to five lines into the
 * labels, moves the buttons and any comment image under the last line shown, and sets the window
 * height. Each concrete constructor adds its buttons, calls Translate and then lays out its text.
 * The timed windows drive a button click from a TTimer, and the question windows will not close
 * while Answer is 0.
 */
#include "client/controls/MessageForms.h"

#include <algorithm>

#include "client/controls/DataModuleZORV.h"
#include "client/controls/PageFrame.h"
#include "client/foundation/Translate.h"

using namespace vcl;

// These point at the window of each kind that is currently in use; they start null and are set and
// cleared by the message tools.
TForm_Message* Form_Message = nullptr;
TForm_Message_Error* Form_Message_Error = nullptr;
TForm_MessageTimer* Form_MessageTimer = nullptr;
TForm_MessageTimer_Error* Form_MessageTimer_Error = nullptr;
TForm_Question* Form_Question = nullptr;
TForm_QuestionTimer* Form_QuestionTimer = nullptr;

namespace {

// Label i sits at 12 + 16 * i, so the fifth label's top is 76.
constexpr int kLabelTop = 12;
constexpr int kLabelStep = 16;
constexpr int kButtonGap = 26;     // from the last label's top to the buttons' top
constexpr int kWindowBelow = 70;   // from the buttons' top to the window's bottom edge

void BoldTahoma(TFont* f, int height) {
  f->SetName("Tahoma");
  f->SetHeight(height);
  f->SetStyle(TFontStyles{fsBold});
}

}  // namespace

// ---------------------------------------------------------------- the common look

TMessageFormBase::TMessageFormBase(TComponent* AOwner, TColor color, bool question) : TForm(AOwner) {
  SetCaption(u"ZORV");
  // Question windows get a dialog border and the message windows a single border.
  SetBorderStyle(question ? bsDialog : bsSingle);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  TControl::SetColor(color);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientWidth(489);
  // This height is only a starting value: LayoutLines later sets the outer height from where the
  // buttons end up.
  SetClientHeight(169);
  // Every window has exactly five labels, all hidden until LayoutLines gives them text; each spans
  // x 8 to 481 of the 489-pixel client width.
  for (int i = 0; i < 5; ++i) {
    auto* l = New<TTntLabel>(this);
    l->SetName("TntLabel" + IntToStr(i + 1));
    l->SetParent(this);
    l->SetAutoSize(false);
    l->SetBounds(8, kLabelTop + i * kLabelStep, 473, 14);
    l->SetAlignment(taCenter);
    l->SetTransparent(true);
    l->SetVisible(false);
    BoldTahoma(l->Font(), -12);
    l->Font()->SetColor(kPageTextColor);
    TntLabel[i] = l;
  }
  // Only breaks the text into lines the way the labels can show them.
  TntMemo = New<TTntMemo>(this);
  TntMemo->SetName("TntMemo");
  TntMemo->SetVisible(false);
  TntMemo->SetParent(this);
  TntMemo->SetBorderStyle(bsNone);
  // The memo wraps to 457 pixels, which is narrower than the 473-pixel labels, so every wrapped
  // line fits inside a label.
  TntMemo->SetBounds(16, 140, 457, 17);
  TntMemo->SetReadOnly(true);
  TntMemo->SetTabStop(false);
  TntMemo->SetWordWrap(true);
  // The memo uses the labels' font so that its line breaks match what a label can hold; if one
  // font changes without the other, the breaks no longer match.
  BoldTahoma(TntMemo->Font(), -12);
}

// Each button starts at top 102, which is where LayoutLines puts buttons for five lines (12 + 4 *
// 16 + 26). Adding the button to buttons_ is what lets LayoutLines move it, and its background
// takes the window's info or error colour.
TZORVColorButton* TMessageFormBase::AddButton(const char* name, const char16_t* caption, int left) {
  auto* b = New<TZORVColorButton>(this);
  b->SetName(name);
  b->SetParent(this);
  b->SetBounds(left, 102, 115, 25);
  b->SetCaption(caption);
  b->SetTabStop(true);
  BoldTahoma(b->Font(), -12);
  b->Font()->SetColor(clWhite);
  b->SetBkgndColor(Color());
  if (DataModuleZORV) b->SetImages(DataModuleZORV->ImageListButton);
  buttons_.push_back(b);
  return b;
}

void TMessageFormBase::Translate() {
  if (Translator) Translator->TranslateForm(this);
}

// lines_ keeps the memo's full line count even when it is above five, but only the first five
// lines are shown.
void TMessageFormBase::LayoutLines(const WideString& text, const TRect* rect, const WideString& detail) {
  TntMemo->SetText(text);
  const int n = TntMemo->Lines()->Count();
  lines_ = n;
  for (int i = 0; i < 5; ++i) {
    if (i < n) {
      TntLabel[i]->SetCaption(TntMemo->Lines()->Get(i));
      TntLabel[i]->SetVisible(true);
    } else {
      TntLabel[i]->SetVisible(false);
    }
  }
  // The clamp picks the last label shown. For 0 lines it uses label 0, giving a button top of 38;
  // for 3 lines it is 12 + 32 + 26 = 70; for 7 lines it uses label 4, giving 102.
  const int buttonTop = TntLabel[std::max(1, std::min(n, 5)) - 1]->Top() + kButtonGap;
  for (TZORVColorButton* b : buttons_) b->SetTop(buttonTop);
  if (comment_) {
    comment_->SetHint(detail);
    // An empty detail (the default argument) hides the comment picture. The +3 keeps the picture's
    // offset from the buttons the same as the constructor's 105 against 102.
    comment_->SetVisible(!detail.empty());
    comment_->SetTop(buttonTop + 3);
  }
  // The height is the outer height: 3 lines give 70 + 70 = 140.
  SetHeight(buttonTop + kWindowBelow);
  // With a null rectangle the window keeps its position. Example: a rectangle of 0,0,1920,1080 and
  // a height of 140 give a top of (1080 - 140) / 2 = 470.
  if (rect) {
    SetLeft(rect->Left + (rect->Width() - Width()) / 2);
    SetTop(rect->Top + (rect->Height() - Height()) / 2);
  }
}

// ---------------------------------------------------------------- information and error

TForm_Message::TForm_Message(TComponent* AOwner, const TRect& rect, const WideString& text)
    : TMessageFormBase(AOwner, kInfoColor, false) {
  SetFormStyle(fsStayOnTop);
  // A left edge of 187 centres the 115-pixel button in the 489-pixel client area, since both
  // midpoints are 244.5.
  ZORVColorButton = AddButton("ZORVColorButton", u"Rendben", 187);
  ZORVColorButton->SetDefault(true);
  // Because the button is both default and cancel, Enter and Esc both close the window with mrOk.
  ZORVColorButton->SetCancel(true);
  ZORVColorButton->SetModalResult(mrOk);
  // Translate runs while the labels are still empty and hidden, before the text is laid out.
  Translate();
  SetMsg(text, rect);
}

// Called again on a window that is already open to replace its text and recentre it.
void TForm_Message::SetMsg(const WideString& text, const TRect& rect) { LayoutLines(text, &rect); }

TForm_Message_Error::TForm_Message_Error(TComponent* AOwner, const TRect& rect, const WideString& detail,
                                         const WideString& text)
    : TMessageFormBase(AOwner, kErrorColor, false) {
  SetFormStyle(fsStayOnTop);
  ZORVColorButton = AddButton("ZORVColorButton", u"Rendben", 187);
  ZORVColorButton->SetDefault(true);
  ZORVColorButton->SetCancel(true);
  ZORVColorButton->SetModalResult(mrOk);
  TntImageErrComment = New<TTntImage>(this);
  TntImageErrComment->SetName("TntImageErrComment");
  TntImageErrComment->SetVisible(false);
  TntImageErrComment->SetParent(this);
  TntImageErrComment->SetBounds(454, 105, 19, 19);
  TntImageErrComment->SetCursor(crHandPoint);
  TntImageErrComment->SetShowHint(true);
  TntImageErrComment->SetTransparent(true);
  TntImageErrComment->Picture()->LoadFromFile(ProgramImageFile("Comment.png"));
  // Setting comment_ is what makes LayoutLines show, hint and move this picture.
  comment_ = TntImageErrComment;
  Translate();
  SetMsg(text, detail, rect);
}

void TForm_Message_Error::SetMsg(const WideString& text, const WideString& detail, const TRect& rect) {
  LayoutLines(text, &rect, detail);
}

// ---------------------------------------------------------------- the timed windows

// Each window translates itself once it is whole, so that its own class names its section.
TForm_MessageTimer::TForm_MessageTimer(TComponent* AOwner) : TForm_MessageTimer(AOwner, kInfoColor) { Translate(); }

TForm_MessageTimer::TForm_MessageTimer(TComponent* AOwner, TColor color) : TMessageFormBase(AOwner, color, false) {
  SetFormStyle(fsStayOnTop);
  ZORVColorButton = AddButton("ZORVColorButton", u"Rendben", 187);
  // Unlike the modal windows, this button has no modal result; its click handler closes the window
  // by hiding it.
  ZORVColorButton->OnClick = [this](TObject* s) { ZORVColorButtonClick(s); };
  Timer.SetEnabled(false);
  Timer.SetOnTimer([this](TObject* s) { TimerTimer(s); });
}

void TForm_MessageTimer::SetMsg(const WideString& text, int intervalMs, const TRect& rect) {
  LayoutLines(text, &rect);
  // A new text starts the countdown afresh.
  Timer.SetEnabled(false);
  // A negative interval is clamped to 0 before the unsigned cast, so -5 becomes 0 rather than a
  // huge value.
  Timer.SetInterval(static_cast<uint32_t>(std::max(0, intervalMs)));
  Timer.SetEnabled(true);
}

// Expiry goes through the button's click, so the timeout and the user's click both end in
// ZORVColorButtonClick.
void TForm_MessageTimer::TimerTimer(TObject*) { ZORVColorButton->Click(); }

void TForm_MessageTimer::ZORVColorButtonClick(TObject*) {
  // The timer is stopped first so that it does not fire again for a window that is already hidden.
  Timer.SetEnabled(false);
  Hide();
}

TForm_MessageTimer_Error::TForm_MessageTimer_Error(TComponent* AOwner) : TForm_MessageTimer(AOwner, kErrorColor) {
  Translate();
}

// ---------------------------------------------------------------- questions

TForm_Question::TForm_Question(TComponent* AOwner, bool stayOnTop) : TMessageFormBase(AOwner, kInfoColor, true) {
  if (stayOnTop) SetFormStyle(fsStayOnTop);
  ZORVColorButtonYes = AddButton("ZORVColorButtonYes", u"Igen", 123);
  // The two buttons are left at 123 and 251, so the pair spans 123 to 366 and is centred on 244.5.
  ZORVColorButtonNo = AddButton("ZORVColorButtonNo", u"Nem", 251);
  // No starts first in the tab order until SetDefaultButton changes it.
  ZORVColorButtonNo->SetTabOrder(0);
  ZORVColorButtonYes->OnClick = [this](TObject* s) { ZORVColorButtonYesClick(s); };
  ZORVColorButtonNo->OnClick = [this](TObject* s) { ZORVColorButtonNoClick(s); };
  OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };
}

TForm_Question::TForm_Question(TComponent* AOwner, const TRect& rect, const WideString& text)
    : TForm_Question(AOwner, false) {
  Translate();
  LayoutLines(text, &rect);
  // Answer is reset to 0, so only a button click lets the window close.
  Answer = 0;
}

void TForm_Question::SetDefaultButton(int button) {
  // Any value other than 1 or 2 gives no default button; No then takes tab order 0 and the focus.
  // Example: 1 makes Yes the default, first in the tab order and active.
  TZORVColorButton* def = button == 1 ? ZORVColorButtonYes : button == 2 ? ZORVColorButtonNo : nullptr;
  ZORVColorButtonYes->SetDefault(def == ZORVColorButtonYes);
  ZORVColorButtonNo->SetDefault(def == ZORVColorButtonNo);
  TZORVColorButton* first = def ? def : ZORVColorButtonNo;
  first->SetTabOrder(0);
  SetActiveControl(first);
}

void TForm_Question::ZORVColorButtonYesClick(TObject*) {
  // Answer is set before Close because Close asks FormCloseQuery, which refuses while Answer is 0.
  Answer = 1;
  Close();
}

void TForm_Question::ZORVColorButtonNoClick(TObject*) {
  Answer = 2;
  Close();
}

// While Answer is 0 the close box cannot close the window; only Yes or No can.
void TForm_Question::FormCloseQuery(TObject*, bool& CanClose) { CanClose = Answer != 0; }

TForm_QuestionTimer::TForm_QuestionTimer(TComponent* AOwner) : TForm_Question(AOwner, true) {
  Timer.SetEnabled(false);
  Timer.SetOnTimer([this](TObject* s) { TimerTimer(s); });
  Translate();
}

void TForm_QuestionTimer::CreateParams(TCreateParams& params) {
  // The inherited parameters are taken first, so only the parent window handle changes.
  TForm_Question::CreateParams(params);
  params.WndParent = nullptr;
}

void TForm_QuestionTimer::SetQuestion(const WideString& text, int defaultButton, const TRect& rect, int intervalMs) {
  LayoutLines(text, &rect);
  Timer.SetEnabled(false);
  Timer.SetInterval(static_cast<uint32_t>(std::max(0, intervalMs)));
  Timer.SetEnabled(true);
  // Only Yes and No are answers: any other default leaves the question waiting for a button.
  Answer = defaultButton == 1 || defaultButton == 2 ? defaultButton : 0;
}

// With Answer 0 the tick does nothing and the timer stays enabled, so it ticks again each interval
// with no effect.
void TForm_QuestionTimer::TimerTimer(TObject*) {
  if (Answer == 1)
    ZORVColorButtonYes->Click();
  else if (Answer == 2)
    ZORVColorButtonNo->Click();
}
