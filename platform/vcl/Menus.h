#pragma once
// Popup menus and their items, made at design or at run time.
#include <memory>
#include <vector>

#include "platform/vcl/Controls.h"

class QMenu;

namespace vcl {

class TCustomImageList;


// A key with its shift state, as menus store it: the virtual key plus these flags.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
TShortCut ShortCut(uint16_t key, TShiftState shift);

class TMenuItem : public TComponent {
  VCL_CLASS(TMenuItem)
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // "-" makes a separator.
  const WideString& Caption() const { return caption_; }
  void SetCaption(const WideString& c) { caption_ = c; }
  const WideString& Hint() const { return hint_; }
  void SetHint(const WideString& h) { hint_ = h; }
  bool IsLine() const { return caption_ == u"-"; }
  bool Checked() const { return checked_; }
  // A checked radio item unchecks the other radio items of its group under the same parent.
  void SetChecked(bool c);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool r) { radioItem_ = r; }
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g) { groupIndex_ = g; }
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool a) { autoCheck_ = a; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s) { shortCut_ = s; }
  // The picture of the menu's image list shown beside the caption; -1 none.
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i) { imageIndex_ = i; }

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(static_cast<size_t>(i)); }
  TMenuItem* Parent() const { return parent_; }
  int IndexOf(const TMenuItem* item) const;
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* item);
  // Frees the item at index.
  void Delete(int index);
  void Clear();
  // The item whose short cut this is, searched through the sub-items too.
  TMenuItem* FindShortCut(TShortCut s);

  virtual void Click();
  TNotifyEvent OnClick;

 private:
  WideString caption_, hint_;
  bool checked_ = false, radioItem_ = false, autoCheck_ = false, enabled_ = true, visible_ = true;
  int groupIndex_ = 0;
  int imageIndex_ = -1;
  TShortCut shortCut_ = 0;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
  VCL_CLASS(TPopupMenu)
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TMenuItem* Items() { return items_; }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool a) { autoPopup_ = a; }
  // The pictures of the items (by their ImageIndex); not owned.
  TCustomImageList* Images() const { return images_; }
  void SetImages(TCustomImageList* images) { images_ = images; }
  // The control the menu was last opened for.
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
  // OnPopup, then the menu at that screen point; the chosen item's click comes later.
  virtual void Popup(int x, int y);
  // Whether the menu is open on the screen.
  bool Showing() const;
  TNotifyEvent OnPopup;

 private:
  void Build(QMenu* menu, TMenuItem* parent);
  TMenuItem* items_;
  bool autoPopup_ = true;
  TCustomImageList* images_ = nullptr;
  TComponent* popupComponent_ = nullptr;
  std::unique_ptr<QMenu> menu_;
};

// The Unicode menu classes under the names the program's designs use; the translator knows a
// menu item by this class name.
class TTntMenuItem : public TMenuItem {
  VCL_CLASS(TTntMenuItem)
 public:
  using TMenuItem::TMenuItem;
};
class TTntPopupMenu : public TPopupMenu {
  VCL_CLASS(TTntPopupMenu)
 public:
  using TPopupMenu::TPopupMenu;
};

}  // namespace vcl
