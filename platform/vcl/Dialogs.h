#pragma once
// The file and font dialogs, and the error window of the exception display. In tests their
// answers come from a queue (see TestHooks.h).
#include <memory>

#include "platform/vcl/Component.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StringList.h"

class QFont;

namespace vcl {

class TCommonDialog : public TComponent {
  VCL_CLASS(TCommonDialog)
 public:
  using TComponent::TComponent;
  // Shows the dialog and waits; true when the user confirmed.
  virtual bool Execute() = 0;
  const WideString& Title() const { return title_; }
  void SetTitle(const WideString& t) { title_ = t; }

 private:
  WideString title_;
};

enum TOpenOption { ofOverwritePrompt, ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist, ofFileMustExist };
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TCommonDialog {
  VCL_CLASS(TOpenDialog)
 public:
  explicit TOpenDialog(TComponent* AOwner);
  bool Execute() override;
  const WideString& FileName() const { return fileName_; }
  void SetFileName(const WideString& f) { fileName_ = f; }
  // Description and pattern pairs: "All files (*.*)|*.*".
  const WideString& Filter() const { return filter_; }
  void SetFilter(const WideString& f) { filter_ = f; }
  // 1-based, as on the platform.
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int i) { filterIndex_ = i; }
  const WideString& InitialDir() const { return initialDir_; }
  void SetInitialDir(const WideString& d) { initialDir_ = d; }
  const WideString& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const WideString& e) { defaultExt_ = e; }
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions o) { options_ = o; }
  TWideStrings* Files() { return files_.get(); }

 protected:
  virtual bool Saving() const { return false; }

 private:
  WideString fileName_, filter_, initialDir_, defaultExt_;
  int filterIndex_ = 1;
  TOpenOptions options_ = TOpenOptions{ofHideReadOnly};
  std::unique_ptr<TWideStringList> files_;
};

class TSaveDialog : public TOpenDialog {
  VCL_CLASS(TSaveDialog)
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool Saving() const override { return true; }
};

class TTntOpenDialog : public TOpenDialog {
  VCL_CLASS(TTntOpenDialog)
 public:
  using TOpenDialog::TOpenDialog;
};
class TTntSaveDialog : public TSaveDialog {
  VCL_CLASS(TTntSaveDialog)
 public:
  using TSaveDialog::TSaveDialog;
};

enum TFontDialogOption { fdApplyButton, fdNoVectorFonts, fdLimitSize };
using TFontDialogOptions = TSet<TFontDialogOption>;
// Sender and the dialog's window (none in tests).
using TFDApplyEvent = std::function<void(TObject* Sender, HWND Wnd)>;

class TFontDialog : public TCommonDialog {
  VCL_CLASS(TFontDialog)
 public:
  using TCommonDialog::TCommonDialog;
  bool Execute() override;
  TFont* Font() { return &font_; }
  void SetFont(const TFont* f) { font_.Assign(f); }
  TFontDialogOptions Options() const { return options_; }
  void SetOptions(TFontDialogOptions o) { options_ = o; }
  // With fdLimitSize, the sizes (points) the dialog accepts.
  int MinFontSize() const { return minFontSize_; }
  void SetMinFontSize(int s) { minFontSize_ = s; }
  int MaxFontSize() const { return maxFontSize_; }
  void SetMaxFontSize(int s) { maxFontSize_ = s; }
  // What the Apply button does while the dialog is open: Font holds the choice so far, the
  // dialog stays open. Test answers call it as the button would; without fdApplyButton there is
  // no such button and nothing happens.
  void ApplyClick();
  TFDApplyEvent OnApply;

 private:
  void TakeFont(const QFont& chosen);
  TFont font_;
  TFontDialogOptions options_;
  int minFontSize_ = 0, maxFontSize_ = 0;
};

class TLabel;
class TButton;
class TImage;

// The window of the framework's exception display: the error sign, the message (label "Message")
// and an "OK" button (named "OK", default and cancel button).
class TMessageForm : public TForm {
  VCL_CLASS(TMessageForm)
 public:
  TMessageForm(TComponent* AOwner, const WideString& title, const WideString& message);
  TLabel* Message = nullptr;
  TButton* OK = nullptr;
  TImage* Image = nullptr;
};

// Shows the error window modally and waits for it to be closed.
void ShowErrorWindow(const WideString& title, const WideString& message);

}  // namespace vcl
