/*
 * Sends each modal question or message either to its hook or to the matching Qt dialog. All hooks
 * live in one function-local static that ScopedDialogHooks replaces for a scope. Each function
 * checks only its own hook member, so a test can answer one kind of dialog and leave the rest to
 * Qt.
 */
#include "editor/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <utility>

namespace wavesmith {

namespace {
DialogHooks& Hooks() {
  static DialogHooks hooks;
  return hooks;
}
}  // namespace

void ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
  if (Hooks().message) return Hooks().message(kind, title, text);
  switch (kind) {
    case MessageKind::Critical: QMessageBox::critical(parent, title, text, QMessageBox::Ok); break;
    case MessageKind::Warning: QMessageBox::warning(parent, title, text, QMessageBox::Ok); break;
    case MessageKind::Information: QMessageBox::information(parent, title, text, QMessageBox::Ok); break;
  }
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter) {
  // The hook receives neither parent nor caption. It is handed selectedFilter as given and must
  // set any filter the caller expects.
  if (Hooks().saveFileName) return Hooks().saveFileName(dir, filter, selectedFilter);
  return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  if (Hooks().openFileName) return Hooks().openFileName(caption, dir, filter);
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label, const QString& text) {
  if (Hooks().text) return Hooks().text(title, label, text);
  bool ok = false;
  QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
  // Cancel gives nullopt even when text was typed, which keeps it apart from an accepted empty
  // answer.
  if (!ok) return std::nullopt;
  return answer;
}

// std::exchange installs the new hooks and keeps the old ones in one step. The destructor moves
// the old ones back, so nested scopes unwind in reverse order.
ScopedDialogHooks::ScopedDialogHooks(DialogHooks hooks) : m_previous(std::exchange(Hooks(), std::move(hooks))) {}
ScopedDialogHooks::~ScopedDialogHooks() { Hooks() = std::move(m_previous); }

}  // namespace wavesmith
