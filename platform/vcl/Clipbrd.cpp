/*
 * Gives the system clipboard as Unicode text through Qt, converting with the QtBridge helpers.
 * Every call checks for a missing clipboard, so without one reads answer empty or false and writes
 * do nothing.
 */
#include "platform/vcl/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/vcl/QtBridge.h"

namespace vcl {

WideString TClipboard::AsText() const {
  QClipboard* c = QGuiApplication::clipboard();
  return c ? FromQString(c->text()) : WideString();
}

void TClipboard::SetAsText(const WideString& t) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(ToQString(t));
}

bool TClipboard::HasText() const {
  QClipboard* c = QGuiApplication::clipboard();
  return c && c->mimeData() && c->mimeData()->hasText();
}

void TClipboard::Clear() {
  if (QClipboard* c = QGuiApplication::clipboard()) c->clear();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

}  // namespace vcl
