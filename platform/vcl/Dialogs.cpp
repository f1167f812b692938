#include "platform/vcl/Dialogs.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QStringList>

#include "platform/vcl/QtBridge.h"
#include "platform/vcl/TestHooks.h"

namespace vcl {

namespace {

// "Text (*.txt)|*.txt|All files (*.*)|*.*" as Qt writes it; "*.*" means every file.
QStringList QtFilters(const WideString& filter) {
  QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList out;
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
    if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dlg.selectNameFilter(filters[filterIndex_ - 1]);
  }
  if (!initialDir_.empty()) dlg.setDirectory(ToQString(initialDir_));
  if (!defaultExt_.empty()) dlg.setDefaultSuffix(ToQString(defaultExt_));
  if (!fileName_.empty()) dlg.selectFile(ToQString(fileName_));
  if (Saving())
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !options_.Contains(ofOverwritePrompt));
  else
    dlg.setFileMode(options_.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (dlg.exec() != QDialog::Accepted) return false;
  files_->Clear();
  for (const QString& f : dlg.selectedFiles()) files_->Add(FromQString(f));
  if (files_->Count() > 0) fileName_ = files_->Get(0);
  filterIndex_ = filters.indexOf(dlg.selectedNameFilter()) + 1;
  return files_->Count() > 0;
}

bool TFontDialog::Execute() {
  bool answered = false;
  bool ok = false;
  if (testhooks::detail::TakeDialogAnswer(*this, ok, answered) && answered) return ok;
  if (testhooks::InterceptModals()) return false;
  bool accepted = false;
  QFont chosen = QFontDialog::getFont(&accepted, font_.ToQFont());
  if (!accepted) return false;
  font_.SetName(QStringToAnsi(chosen.family()));
  if (chosen.pixelSize() > 0)
    font_.SetHeight(-chosen.pixelSize());
  else
    font_.SetSize(static_cast<int>(chosen.pointSizeF() + 0.5));
  TFontStyles s;
  if (chosen.bold()) s << fsBold;
  if (chosen.italic()) s << fsItalic;
  if (chosen.underline()) s << fsUnderline;
  if (chosen.strikeOut()) s << fsStrikeOut;
  font_.SetStyle(s);
  return true;
}

}  // namespace vcl
