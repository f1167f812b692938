#pragma once
// A list of same-sized pictures shared by many controls, with a change notice to each.
#include <memory>
#include <vector>

#include "platform/vcl/Graphics.h"

namespace vcl {

class TCustomImageList;

// A control's subscription to an image list's changes; it unsubscribes when freed.
class TChangeLink : public TPersistent {
  VCL_CLASS(TChangeLink)
 public:
  ~TChangeLink() override;
  TCustomImageList* Sender() const { return sender_; }
  TNotifyEvent OnChange;

 private:
  friend class TCustomImageList;
  TCustomImageList* sender_ = nullptr;
};

class TCustomImageList : public TComponent {
  VCL_CLASS(TCustomImageList)
 public:
  explicit TCustomImageList(TComponent* AOwner);
  ~TCustomImageList() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // A new size empties the list.
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  void SetSize(int w, int h);
  int Count() const { return static_cast<int>(images_.size()); }
  // Colour laid under the masked-out parts when a picture is drawn or fetched; clNone keeps
  // them transparent.
  TColor BkColor() const { return bkColor_; }
  void SetBkColor(TColor c);

  // Adds the image, cut into as many pictures as fit side by side; mask pixels that are
  // white mark the transparent parts. Returns the index of the first picture, -1 on failure.
  int Add(const TBitmap* image, const TBitmap* mask);
  // The same, with every pixel of maskColor transparent.
  int AddMasked(const TBitmap* image, TColor maskColor);
  void Delete(int index);
  void Clear();
  // The picture at the list's size, transparent parts in BkColor (white when there is none).
  bool GetBitmap(int index, TBitmap* out) const;
  void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true) const;

  void RegisterChanges(TChangeLink* link);
  void UnRegisterChanges(TChangeLink* link);
  TNotifyEvent OnChange;

 private:
  void Change();
  struct Entry;
  int AddImage(const QImage& argb);
  int width_ = 16;
  int height_ = 16;
  TColor bkColor_ = clNone;
  std::vector<std::shared_ptr<Entry>> images_;
  std::vector<TChangeLink*> links_;
};

class TImageList : public TCustomImageList {
  VCL_CLASS(TImageList)
 public:
  using TCustomImageList::TCustomImageList;
};

}  // namespace vcl
