#pragma once
// The editor's modal questions and messages in one place, so that the offscreen tests can answer
// them: while a hook is installed, it answers instead of the Qt dialog.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace wavesmith {

enum class MessageKind { Critical, Warning, Information };

void ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text);
// The chosen file name; empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter);
// The chosen file name; empty when cancelled.
QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// The entered text; nothing when cancelled.
std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label, const QString& text);

struct DialogHooks {
  std::function<void(MessageKind, const QString& title, const QString& text)> message;
  // Returns the name and sets the filter the user picked.
  std::function<QString(const QString& dir, const QString& filter, QString* selectedFilter)> saveFileName;
  std::function<std::optional<QString>(const QString& title, const QString& label, const QString& text)> text;
  std::function<QString(const QString& caption, const QString& dir, const QString& filter)> openFileName;
};

// Installs hooks for the scope (tests); the empty members fall back to the Qt dialogs.
class ScopedDialogHooks {
 public:
  explicit ScopedDialogHooks(DialogHooks hooks);
  ~ScopedDialogHooks();
  ScopedDialogHooks(const ScopedDialogHooks&) = delete;
  ScopedDialogHooks& operator=(const ScopedDialogHooks&) = delete;

 private:
  DialogHooks m_previous;
};

}  // namespace wavesmith
