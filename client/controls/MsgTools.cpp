/*
 * Shows translated messages and questions in the message windows. Message and Error first try
 * HandOver: off the user-interface thread, the request is queued under a mutex and a message is
 * posted to a hidden window, and that window's handler drains the queue by calling Message or
 * Error again, this time on the user-interface thread. If a modal window of the same kind is
 * already open, it gets the new text instead of a second window opening. Questions save the outer
 * global window pointer and restore it afterwards, and the two timed windows live from the
 * constructor until the destructor.
 */
#include "client/controls/MsgTools.h"

#include "client/controls/MessageForms.h"
#include "client/foundation/Translate.h"
#include "platform/vcl/Forms.h"

using namespace vcl;

namespace {

// A private message number, acted on only by the hidden window made in the constructor.
constexpr UINT kRunHandedOver = WM_USER + 1;

WideString Text(const AnsiString& key) {
  // Without a translator the user sees the key, as for a key that no language file has.
  return Translator ? Translator->Translate(key) : AnsiToWide(key);
}

}  // namespace

TMsgTools::TMsgTools(TComponent* owner, const bool* quitFlag) : owner_(owner), quit_(quitFlag) {
  OnGetRect = [](TRect& r) { ScreenRect(r); };
  // Form_Question and Form_QuestionTimer are not reset here.
  Form_Message = nullptr;
  Form_Message_Error = nullptr;
  Form_MessageTimer = nullptr;
  Form_MessageTimer_Error = nullptr;
  // The hidden window is made before the timed forms, and its handler reacts only to
  // kRunHandedOver.
  handle_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == kRunHandedOver) RunHandedOver();
  });
  Form_MessageTimer = New<TForm_MessageTimer>(owner_);
  Form_MessageTimer_Error = New<TForm_MessageTimer_Error>(owner_);
}

// The plain flag is passed as null so that Quitting reads only the atomic flag.
TMsgTools::TMsgTools(TComponent* owner, const std::atomic<bool>* quitFlag) : TMsgTools(owner, static_cast<const bool*>(nullptr)) {
  quitAtomic_ = quitFlag;
}

TMsgTools::~TMsgTools() {
  DeallocateHWnd(handle_);
  if (Form_MessageTimer) Form_MessageTimer->Free();
  if (Form_MessageTimer_Error) Form_MessageTimer_Error->Free();
  Form_MessageTimer = nullptr;
  Form_MessageTimer_Error = nullptr;
}

void TMsgTools::ScreenRect(TRect& rect) { rect = TRect(0, 0, Screen->Width(), Screen->Height()); }

TRect TMsgTools::Rect() const {
  TRect r;
  // Without an OnGetRect handler, r stays as TRect default-constructs it.
  if (OnGetRect) OnGetRect(r);
  return r;
}

bool TMsgTools::HandOver(bool error, const AnsiString& key, const AnsiString& detail) {
  // Returning false makes the caller show the window itself on this thread.
  if (!msgloop::Attached() || IsUiThread()) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back({error, key, detail});
  }
  // The post happens after the lock is released, and one post may carry several queued requests.
  PostMessage(handle_, kRunHandedOver);
  return true;
}

// The lock is held only while popping, so a modal window opened by Error or Message runs without
// mu_. A message posted later can then run this loop again inside that modal loop, and it replaces
// the open window's text.
void TMsgTools::RunHandedOver() {
  for (;;) {
    Request r;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (pending_.empty()) return;
      r = std::move(pending_.front());
      pending_.pop_front();
    }
    if (r.error)
      Error(r.key, r.detail);
    else
      Message(r.key);
  }
}

void TMsgTools::Message(const AnsiString& key) {
  if (HandOver(false, key, AnsiString())) return;
  // The rectangle is fetched before the quit check, so OnGetRect runs even when nothing is shown.
  const TRect rect = Rect();
  if (Quitting()) return;
  if (Form_Message) {
    Form_Message->SetMsg(Text(key), rect);
    return;
  }
  TForm_Message* form = New<TForm_Message>(owner_, rect, Text(key));
  // The global stays set for exactly the life of the modal loop.
  Form_Message = form;
  form->ShowModal();
  form->Free();
  Form_Message = nullptr;
}

void TMsgTools::Error(const AnsiString& key) { Error(key, AnsiString()); }

void TMsgTools::Error(const AnsiString& key, const AnsiString& detail) {
  if (HandOver(true, key, detail)) return;
  const TRect rect = Rect();
  if (Quitting()) return;
  if (Form_Message_Error) {
    // The detail is only converted and never translated.
    Form_Message_Error->SetMsg(Text(key), AnsiToWide(detail), rect);
    return;
  }
  TForm_Message_Error* form = New<TForm_Message_Error>(owner_, rect, AnsiToWide(detail), Text(key));
  Form_Message_Error = form;
  form->ShowModal();
  form->Free();
  Form_Message_Error = nullptr;
}

void TMsgTools::TimedMessage(const AnsiString& key, int intervalMs) {
  const TRect rect = Rect();
  // The null check covers calls made after the destructor has cleared the pointers.
  if (Quitting() || !Form_MessageTimer) return;
  Form_MessageTimer->SetMsg(Text(key), intervalMs, rect);
  Form_MessageTimer->Show();
}

void TMsgTools::TimedError(const AnsiString& key, int intervalMs) {
  const TRect rect = Rect();
  if (Quitting() || !Form_MessageTimer_Error) return;
  Form_MessageTimer_Error->SetMsg(Text(key), intervalMs, rect);
  Form_MessageTimer_Error->Show();
}

int TMsgTools::Question(const AnsiString& key, int defaultButton) {
  // Questions are asked also while the program is ending.
  const TRect rect = Rect();
  // Keeping the outer window lets a question asked inside another question's modal loop restore
  // the global pointer afterwards.
  TForm_Question* const outer = Form_Question;
  TForm_Question* form = New<TForm_Question>(owner_, rect, Text(key));
  Form_Question = form;
  form->SetDefaultButton(defaultButton);
  form->ShowModal();
  // The answer is read before Free destroys the form.
  const int answer = form->Answer;
  form->Free();
  Form_Question = outer;
  return answer;
}

int TMsgTools::TimedQuestion(const AnsiString& key, int defaultButton, int intervalMs) {
  const TRect rect = Rect();
  TForm_QuestionTimer* const outer = Form_QuestionTimer;
  TForm_QuestionTimer* form = New<TForm_QuestionTimer>(owner_);
  Form_QuestionTimer = form;
  // The default is set before SetQuestion, which presets Answer to the same button for the timer
  // and the close box.
  form->SetDefaultButton(defaultButton);
  form->SetQuestion(Text(key), defaultButton, rect, intervalMs);
  form->ShowModal();
  const int answer = form->Answer;
  form->Free();
  Form_QuestionTimer = outer;
  return answer;
}
