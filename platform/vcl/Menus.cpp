/*
 * Keeps menu items as a tree of parent pointers and child vectors, and turns it into a Qt menu on
 * demand. Items do not own their children: a child with an owner is left to that owner, and one
 * without is freed with its parent. TPopupMenu owns an unowned root item and, on each Popup,
 * builds a fresh QMenu from the visible items, wiring each action back to its item's Click.
 */
#include "platform/vcl/Menus.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <algorithm>

#include "platform/vcl/ImageList.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/QtHost.h"

namespace vcl {

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // The virtual key sits in the low bits and the flags above it: Ctrl with key 0x41 gives 0x4041.
  TShortCut s = key;
  if (shift.Contains(ssShift)) s |= scShift;
  if (shift.Contains(ssCtrl)) s |= scCtrl;
  if (shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  if (parent_) parent_->Remove(this);
  // Sub-items that nobody owns go with their parent item.
  auto items = std::move(items_);
  items_.clear();
  for (TMenuItem* i : items) {
    i->parent_ = nullptr;
    if (!i->Owner()) i->Free();
  }
}

void TMenuItem::SetChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  // Siblings are unchecked by their flag directly, with no click and no further grouping.
  if (c && radioItem_ && parent_)
    for (TMenuItem* sibling : parent_->items_)
      if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_) sibling->checked_ = false;
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  // Removal comes before clamping, so moving an item within the same parent counts without it:
  // Insert(3, a) on [a, b, c] clamps to 2 and gives [b, c, a].
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  TMenuItem* item = items_[static_cast<size_t>(index)];
  Remove(item);
  item->Free();
}

void TMenuItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

TMenuItem* TMenuItem::FindShortCut(TShortCut s) {
  for (TMenuItem* i : items_) {
    if (i->shortCut_ == s && i->enabled_ && i->visible_) return i;
    // Depth first: an item's own match wins over its sub-items, and the sub-items of a disabled or
    // hidden item are still searched.
    if (TMenuItem* sub = i->FindShortCut(s)) return sub;
  }
  return nullptr;
}

void TMenuItem::Click() {
  // A disabled item neither toggles nor fires OnClick.
  if (!enabled_) return;
  if (autoCheck_) SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(nullptr)) {}

TPopupMenu::~TPopupMenu() {
  // The Qt menu goes before the items its actions refer to.
  menu_.reset();
  items_->Free();
}

void TPopupMenu::Build(QMenu* menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      menu->addSeparator();
      continue;
    }
    QString text = vcl::ToQString(item->Caption());
    // An item with sub-items becomes a submenu, so its own Click is never reached from the menu.
    if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(text);
      sub->setEnabled(item->Enabled());
      Build(sub, item);
      continue;
    }
    QAction* a = menu->addAction(text);
    a->setEnabled(item->Enabled());
    if (item->Checked() || item->RadioItem() || item->AutoCheck()) {
      a->setCheckable(true);
      a->setChecked(item->Checked());
    }
    if (item->ShortCut()) {
      TShortCut s = item->ShortCut();
      // The low byte is the virtual key; the flag bits become Qt modifiers.
      int key = vcl::FromVirtualKey(s & 0xFF);
      if (s & scShift) key |= Qt::SHIFT;
      if (s & scCtrl) key |= Qt::CTRL;
      if (s & scAlt) key |= Qt::ALT;
      a->setShortcut(QKeySequence(key));
      // The shortcut fires only while the menu itself has focus.
      a->setShortcutContext(Qt::WidgetShortcut);
    }
    if (!item->Hint().empty()) a->setToolTip(vcl::ToQString(item->Hint()));
    if (TBitmap picture; images_ && item->ImageIndex() >= 0 && images_->GetBitmap(item->ImageIndex(), &picture))
      a->setIcon(QIcon(QPixmap::fromImage(picture.Image())));
    // The item may be freed before the menu is: look it up again when chosen.
    QPointer<QMenu> guard(menu);
    QObject::connect(a, &QAction::triggered, [this, parent, i, item] {
      // This also ignores the choice when the item has been moved to another place under its
      // parent.
      if (parent->IndexOf(item) == i) item->Click();
    });
  }
}

void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  // The old menu may be the one whose item is running this: let it go later.
  if (menu_) menu_.release()->deleteLater();
  menu_ = std::make_unique<QMenu>();
  Build(menu_.get(), items_);
  // An empty menu is kept but not shown.
  if (menu_->isEmpty()) return;
  menu_->popup(QPoint(x, y));
}

bool TPopupMenu::Showing() const { return menu_ && menu_->isVisible(); }

}  // namespace vcl
