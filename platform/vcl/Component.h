#pragma once
// Component model: objects with a class name, components with an owner that frees them,
// names and an ordered list of owned components (the translator walks it by class name).
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vcl/Object.h"
#include "platform/vcl/Strings.h"

namespace vcl {

// Every class the program names by its class name declares it with this line.
#define VCL_CLASS(Name)                                    \
 public:                                                   \
  static constexpr const char* StaticClassName = #Name;    \
  AnsiString ClassName() const override { return #Name; } \
                                                           \
 private:

// The root of the window framework's classes: a class name, and the hooks the platform runs
// after the most derived constructor and before the destructor chain.
class TPersistent : public TObject {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  // The exact class name, not the ancestry: a subclass that does not declare its own
  // name answers its base's name.
  virtual AnsiString ClassName() const { return "TPersistent"; }

  // After the most derived constructor (a form's OnCreate), and before the destructor chain
  // (OnDestroy), where the whole object is still intact.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  // BeforeDestruction, then delete.
  void Free();
};

// Constructs an object and runs its AfterConstruction, the way the platform creates objects.
template <class T, class... A>
T* New(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  p->AfterConstruction();
  return p;
}

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
  VCL_CLASS(TComponent)
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t t) { tag_ = t; }

  // Owned components in the order they were created.
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(static_cast<size_t>(i)); }
  int ComponentIndex() const;
  // First owned component of that name, compared without regard to ASCII letter case.
  TComponent* FindComponent(const AnsiString& name) const;

  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  // Frees every owned component, the last created first.
  void DestroyComponents();

  // c is told (Notification with opRemove) when this component is freed, and the reverse.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);
  bool Destroying() const { return destroying_; }

  void BeforeDestruction() override;

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  TComponent* owner_ = nullptr;
  AnsiString name_;
  intptr_t tag_ = 0;
  bool destroying_ = false;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
};

// Plain container of non-visual components (the image module).
class TDataModule : public TComponent {
  VCL_CLASS(TDataModule)
 public:
  explicit TDataModule(TComponent* AOwner) : TComponent(AOwner) {}
  void AfterConstruction() override;
  void BeforeDestruction() override;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
};

}  // namespace vcl
