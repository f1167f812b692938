/*
 * Keeps a tree of named objects in which a child is registered with newChild and is only ever torn
 * down through its own callDestructor. Teardown goes either to every child at once or to one child
 * found in the list. destroySelf routes an object's own teardown through its parent, so that it
 * leaves the list before it is torn down.
 */
#include "core/AncientClass.h"

#include <algorithm>
#include <cstdio>

#include "core/CoreLog.h"

namespace qzcore {

// A null name becomes empty, and a longer name is cut to 99 characters.
AncientClass::AncientClass(AncientClass* parent, const char* name) : parent_(parent) {
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
}

AncientClass::~AncientClass() { CORE_LOG("AncientClass::~AncientClass(%s) - begins and finishes..", name_); }

void AncientClass::newChild(AncientClass* child) {
  children_.push_back(child);
  CORE_LOG("AncientClass::newChild(%s) - finishes..", name_);
}

void AncientClass::destroyAllChild() {
  if (children_.empty()) {
    CORE_LOG("AncientClass::destroyAllChild(%s) - begins with no child, finishing..", name_);
    return;
  }
  const int n = childCount();
  CORE_LOG("AncientClass::destroyAllChild(%s) - begins with %d child%s..", name_, n, n == 1 ? "" : "s");
  // The list is taken first: a child's teardown may reach back into this object.
  std::vector<AncientClass*> list;
  // Swapping empties children_ before any teardown, so childCount reads 0 while the children are
  // destroyed, and a child registered meanwhile is not torn down in this pass.
  list.swap(children_);
  for (AncientClass* c : list) {
    CORE_LOG("AncientClass::destroyAllChild(%s) - destroying %s..", name_, c->name());
    c->callDestructor();
  }
}

void AncientClass::removeChild(AncientClass* child) {
  if (!child) return;
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  // Erased before teardown, so a child that reaches back into this list no longer finds itself.
  children_.erase(it);
  child->callDestructor();
}

void AncientClass::destroySelf() {
  if (parent_) parent_->removeChild(this);
}

}  // namespace qzcore
