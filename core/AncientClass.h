#pragma once
// The named base of the session and the transfers: a name for the log, a parent and the children
// registered with it, each torn down through its own callDestructor.
#include <vector>

namespace qzcore {

class AncientClass {
 public:
  AncientClass(AncientClass* parent, const char* name);
  virtual ~AncientClass();  // logs; the children are not touched
  AncientClass(const AncientClass&) = delete;
  AncientClass& operator=(const AncientClass&) = delete;

  void newChild(AncientClass* child);
  // Tears every child down (in registration order) and empties the list.
  void destroyAllChild();
  // Tears the child down and drops it, when it is registered here; a stranger is left alone.
  void removeChild(AncientClass* child);
  // Asks the parent, if any, to remove this object.
  void destroySelf();
  int childCount() const { return static_cast<int>(children_.size()); }
  const char* name() const { return name_; }
  AncientClass* parent() const { return parent_; }

  // The derived class's own teardown.
  virtual void callDestructor() = 0;

 private:
  AncientClass* parent_;
  char name_[100];
  std::vector<AncientClass*> children_;
};

}  // namespace qzcore
