/*
 * Runs the framework's dialogs on Qt: file open and save through QFileDialog, font choice through
 * QFontDialog, and a modal error window built from the framework's own form, image, label and
 * button. Each Execute first asks the test hooks for a prepared answer and returns it. When modals
 * are intercepted it returns false without showing anything. Only otherwise does it run the Qt
 * dialog and copy the choice back into the component's fields. ShowErrorWindow creates a
 * TMessageForm, shows it modally and frees it.
 */
#include "platform/vcl/Dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPushButton>
#include <QStringList>

#include <algorithm>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TestHooks.h"

namespace vcl {

namespace {

// "Text (*.txt)|*.txt|All files (*.*)|*.*" as Qt writes it; "*.*" means every file.
QStringList QtFilters(const WideString& filter) {
  QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList out;
  // Entries come in description|patterns pairs, and a trailing description without patterns is
  // dropped: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All (*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
    out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return out;
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), files_(std::make_unique<TWideStringList>()) {}

bool TOpenDialog::Execute() {
  bool answered = false;
  bool ok = false;
  // A prepared answer stands in for the user: on OK the current fileName_ becomes the only
  // selected file, and on Cancel the list is left empty.
  if (testhooks::detail::TakeDialogAnswer(*this, ok, answered) && answered) {
    files_->Clear();
    if (ok) files_->Add(fileName_);
    return ok;
  }
  if (testhooks::InterceptModals()) return false;
  QFileDialog dlg;
  dlg.setWindowTitle(ToQString(Title()));
  dlg.setAcceptMode(Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  QStringList filters = QtFilters(filter_);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // filterIndex_ is 1-based; a value outside 1..count leaves Qt's own choice in place.
    if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dlg.selectNameFilter(filters[filterIndex_ - 1]);
  }
  if (!initialDir_.empty()) dlg.setDirectory(ToQString(initialDir_));
  if (!defaultExt_.empty()) dlg.setDefaultSuffix(ToQString(defaultExt_));
  if (!fileName_.empty()) dlg.selectFile(ToQString(fileName_));
  // Saving asks before overwriting only with ofOverwritePrompt; opening allows several files only
  // with ofAllowMultiSelect.
  if (Saving())
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !options_.Contains(ofOverwritePrompt));
  else
    dlg.setFileMode(options_.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (dlg.exec() != QDialog::Accepted) return false;
  // Cleared only after acceptance, so a cancel keeps the previous selection and fileName_.
  files_->Clear();
  for (const QString& f : dlg.selectedFiles()) files_->Add(FromQString(f));
  if (files_->Count() > 0) fileName_ = files_->Get(0);
  // indexOf yields -1 for a filter not in the list, which stores 0.
  filterIndex_ = filters.indexOf(dlg.selectedNameFilter()) + 1;
  return files_->Count() > 0;
}

bool TFontDialog::Execute() {
  bool answered = false;
  bool ok = false;
  if (testhooks::detail::TakeDialogAnswer(*this, ok, answered) && answered) return ok;
  if (testhooks::InterceptModals()) return false;
  QFontDialog dlg(font_.ToQFont());
  // A non-native dialog is made of Qt widgets, so findChild below can reach its button box.
  dlg.setOption(QFontDialog::DontUseNativeDialog);
  // Qt offers only outline fonts, so fdNoVectorFonts has nothing left to leave out.
  if (options_.Contains(fdApplyButton))
    if (auto* box = dlg.findChild<QDialogButtonBox*>()) {
      QPushButton* apply = box->addButton(QDialogButtonBox::Apply);
      // Apply takes the font shown at that moment and fires OnApply while the dialog stays open.
      QObject::connect(apply, &QPushButton::clicked, [this, &dlg] {
        TakeFont(dlg.currentFont());
        ApplyClick();
      });
    }
  if (dlg.exec() != QDialog::Accepted) return false;
  TakeFont(dlg.selectedFont());
  return true;
}

void TFontDialog::TakeFont(const QFont& chosen) {
  font_.SetName(QStringToAnsi(chosen.family()));
  // A pixel size is stored as a negative height; otherwise the point size is rounded, 10.5 giving
  // 11.
  if (chosen.pixelSize() > 0) {
    font_.SetHeight(-chosen.pixelSize());
  } else {
    int size = static_cast<int>(chosen.pointSizeF() + 0.5);
    // std::max keeps the upper bound at least the lower, as std::clamp requires: with min 8 and
    // max 0, every size becomes 8.
    if (options_.Contains(fdLimitSize)) size = std::clamp(size, minFontSize_, std::max(minFontSize_, maxFontSize_));
    font_.SetSize(size);
  }
  // The style is built from nothing, so any style the user turned off in the dialog is also off in
  // font_.
  TFontStyles s;
  if (chosen.bold()) s << fsBold;
  if (chosen.italic()) s << fsItalic;
  if (chosen.underline()) s << fsUnderline;
  if (chosen.strikeOut()) s << fsStrikeOut;
  font_.SetStyle(s);
}

void TFontDialog::ApplyClick() {
  if (options_.Contains(fdApplyButton) && OnApply) OnApply(this, nullptr);
}

TMessageForm::TMessageForm(TComponent* AOwner, const WideString& title, const WideString& message)
    : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption(title);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  // The error sign: a red disc with a white cross.
  TBitmap sign;
  sign.SetSize(32, 32);
  TCanvas* c = sign.Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, 32, 32));
  c->Pen()->SetColor(RGB(192, 0, 0));
  c->Brush()->SetColor(RGB(220, 30, 30));
  c->Ellipse(0, 0, 32, 32);
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetWidth(3);
  c->MoveTo(10, 10);
  c->LineTo(22, 22);
  c->MoveTo(22, 10);
  c->LineTo(10, 22);
  Image = new TImage(this);
  Image->SetName("Image");
  Image->SetParent(this);
  Image->SetBounds(16, 16, 32, 32);
  Image->Picture()->SetGraphic(&sign);

  Message = new TLabel(this);
  Message->SetName("Message");
  Message->SetParent(this);
  Message->SetBounds(64, 16, 320, 13);
  Message->SetWordWrap(true);
  Message->SetAutoSize(true);
  Message->SetCaption(message);

  // The button row goes below whichever is lower, the sign or the label.
  const int textBottom = std::max(Image->Top() + Image->Height(), Message->Top() + Message->Height());
  // If the label stays 320 wide, clientWidth is 64 + 320 + 16 = 400, and the 75-wide button below
  // sits at x = 162.
  const int clientWidth = std::max(240, Message->Left() + Message->Width() + 16);
  OK = new TButton(this);
  OK->SetName("OK");
  OK->SetParent(this);
  OK->SetCaption(u"OK");
  OK->SetModalResult(mrOk);
  OK->SetDefault(true);
  // The one button is both default and cancel, so Enter and Esc both close the window with mrOk.
  OK->SetCancel(true);
  OK->SetBounds((clientWidth - 75) / 2, textBottom + 16, 75, 25);
  SetClientWidth(clientWidth);
  SetClientHeight(OK->Top() + OK->Height() + 12);
}

void ShowErrorWindow(const WideString& title, const WideString& message) {
  // The form has no owner, so it is freed here once ShowModal returns.
  TMessageForm* form = New<TMessageForm>(nullptr, title, message);
  form->ShowModal();
  form->Free();
}

}  // namespace vcl
