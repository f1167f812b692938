#pragma once
// Hooks that let tests drive the whole client headless: answers for modal windows from a
// queue, pumping the message loop until a condition holds, key presses, and grabbing any
// window or control to a PNG file.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Forms.h"
#include "platform/vcl/Meddler.h"

namespace vcl {

class TCommonDialog;

namespace testhooks {

using ModalAnswer = std::function<void(TCustomForm& form)>;

// The next modal window (of that class, when one is named) runs answer inside its modal
// loop once it is shown; the answer sets a modal result, clicks a button, presses a key.
void QueueModalAnswer(ModalAnswer answer, const AnsiString& className = "");
void QueueModalResult(TModalResult result, const AnsiString& className = "");
// Clicks the named control of the window (searched through everything the window owns).
void QueueModalClick(const AnsiString& componentName, const AnsiString& className = "");
void QueueModalKey(uint16_t vk, const AnsiString& className = "");
size_t PendingModalAnswers();
void ClearModalAnswers();

// The next file or font dialog runs answer instead of showing itself; the answer fills in
// the dialog (FileName, Font) and returns true for OK, false for Cancel.
void QueueDialogAnswer(std::function<bool(TCommonDialog& dialog)> answer);

// While on, a modal window with no answer waiting (or one left open after its answers) ends
// at once with mrCancel and is recorded, so that a test never hangs in a modal loop.
void SetInterceptModals(bool on);
bool InterceptModals();
// Class names of the modal windows that ended that way, oldest first; cleared by reading.
std::vector<AnsiString> TakeUnansweredModals();

// A key press and release on the control that has the focus in target's window, or on
// target itself when nothing there has it, with the modifiers and the character X11 gives.
void PressKey(TWinControl* target, uint16_t vk, TShiftState shift = TShiftState());
// A mouse press and release (and a double click when asked) at a point of the control.
void MouseClick(TControl* target, int x, int y, TMouseButton button = mbLeft, bool doubleClick = false);

// Handles messages until cond holds; false when it still does not after boundMs of real time.
bool PumpUntil(const std::function<bool()>& cond, int boundMs = 10000);
// What TCoolTrayIcon::TrayAvailable answers: a desktop with or without a notification area; unset
// (the default) it asks the desktop.
void SetTrayAvailable(std::optional<bool> available);

// Writes what the control shows (children included) to a PNG file.
bool GrabToPng(TControl* control, const std::string& path);
// Text drawn on a canvas while recording: the control being painted (null for a picture drawn
// outside painting), the text, the box its ink covers and the clip it was drawn in, both in the
// canvas's pixels. Text whose ink leaves the clip lost those pixels.
struct TextDrawn {
  const TControl* control = nullptr;
  WideString text;
  TRect ink;
  TRect clip;
};
// Appends every text drawn from now on to *into, until called with null.
void RecordTextDrawn(std::vector<TextDrawn>* into);
// The texts drawn while the control and everything on it paint themselves whole.
std::vector<TextDrawn> GrabTextDrawn(TControl* control);
// The component of that name owned by root or by anything root owns, depth first.
TComponent* FindComponentDeep(const TComponent* root, const AnsiString& name);

namespace detail {
// Used by ShowModal: the answer for this window, if one is queued for it.
bool TakeModalAnswer(const TCustomForm& form, ModalAnswer& out);
void RecordUnanswered(const TCustomForm& form, const char* why);
// Used by the dialogs: true when an answer was queued (answered and ok then hold it); with
// interception on and none queued, the dialog is recorded and cancelled.
bool TakeDialogAnswer(TCommonDialog& dialog, bool& ok, bool& answered);
// Used by the painting and the canvas for RecordTextDrawn.
bool RecordingText();
// Returns the control painted before, for a paint inside a paint.
const TControl* SetPaintingControl(const TControl* control);
void AddTextDrawn(const WideString& text, const TRect& ink, const TRect& clip);
}  // namespace detail

}  // namespace testhooks

}  // namespace vcl
