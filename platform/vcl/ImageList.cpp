/*
 * Keeps same-sized ARGB pictures in a vector of shared entries and tells subscribers about every
 * change. The Add calls turn a bitmap's masked-out pixels fully transparent, then AddImage cuts
 * the strip into pictures of the list's width. GetBitmap and Draw lay a stored picture over
 * BkColor when one is set. Every change to the pictures, the size or the colour calls Change,
 * which runs the OnChange of each registered TChangeLink and then the list's own. Links and list
 * point at each other, and each side clears the other's pointer when it goes, so neither calls
 * into a freed object.
 */
#include "platform/vcl/ImageList.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "platform/vcl/QtBridge.h"

namespace vcl {

struct TCustomImageList::Entry {
  QImage image;  // ARGB32; alpha 0 where the mask said transparent
};

TChangeLink::~TChangeLink() {
  if (sender_) sender_->UnRegisterChanges(this);
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList() {
  // Clears each link's back pointer so that a link freed later does not unregister from a list
  // that is gone.
  for (TChangeLink* l : links_) l->sender_ = nullptr;
}

void TCustomImageList::Change() {
  // A link's handler may unregister links: walk a copy.
  auto links = links_;
  // A link unregistered by an earlier handler is skipped, since it is no longer in links_.
  for (TChangeLink* l : links)
    if (std::find(links_.begin(), links_.end(), l) != links_.end() && l->OnChange) l->OnChange(this);
  if (OnChange) OnChange(this);
}

void TCustomImageList::SetSize(int w, int h) {
  // Compared before clamping, so SetSize(0, 16) on a 16x16 list still goes on, clamps to 1x16 and
  // empties it; the old pictures are dropped because they were cut to the old size.
  if (w == width_ && h == height_) return;
  width_ = std::max(1, w);
  height_ = std::max(1, h);
  images_.clear();
  Change();
}

void TCustomImageList::SetBkColor(TColor c) {
  if (c == bkColor_) return;
  bkColor_ = c;
  Change();
}

int TCustomImageList::AddImage(const QImage& argb) {
  // A strip narrower than one picture is refused.
  if (argb.isNull() || argb.width() < width_ || argb.height() < 1) return -1;
  const int first = Count();
  // Only whole pictures are taken: a 50-pixel-wide strip at width 16 gives 3 pictures and drops
  // its last 2 columns.
  const int n = argb.width() / width_;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_shared<Entry>();
    QImage part(width_, height_, QImage::Format_ARGB32);
    part.fill(Qt::transparent);
    QPainter p(&part);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode copies alpha unchanged; rows below a short strip stay transparent, and rows past
    // height_ are cut off.
    p.drawImage(0, 0, argb, i * width_, 0, width_, std::min(height_, argb.height()));
    p.end();
    e->image = part;
    images_.push_back(std::move(e));
  }
  Change();
  return first;
}

int TCustomImageList::Add(const TBitmap* image, const TBitmap* mask) {
  if (!image || image->Empty()) return -1;
  QImage img = image->Image().convertToFormat(QImage::Format_ARGB32);
  if (mask && !mask->Empty()) {
    const QImage& m = mask->Image();
    // Only pure white in RGB, whatever its alpha, marks transparency, and only where image and
    // mask overlap; such pixels become 0, fully transparent.
    for (int y = 0; y < img.height() && y < m.height(); ++y)
      for (int x = 0; x < img.width() && x < m.width(); ++x)
        if ((m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) img.setPixel(x, y, 0);
  }
  return AddImage(img);
}

int TCustomImageList::AddMasked(const TBitmap* image, TColor maskColor) {
  if (!image || image->Empty()) return -1;
  QImage img = image->Image().convertToFormat(QImage::Format_ARGB32);
  // Alpha is ignored on both sides, so a pixel matches by its RGB alone.
  const QRgb key = vcl::ToQRgb(maskColor) & 0xFFFFFF;
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return AddImage(img);
}

void TCustomImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  images_.erase(images_.begin() + index);
  Change();
}

void TCustomImageList::Clear() {
  if (images_.empty()) return;
  images_.clear();
  Change();
}

bool TCustomImageList::GetBitmap(int index, TBitmap* out) const {
  if (!out || index < 0 || index >= Count()) return false;
  QImage img(width_, height_, QImage::Format_RGB32);
  // The result has no alpha channel, so the transparent parts must be filled, with white when
  // there is no BkColor.
  img.fill(bkColor_ == clNone ? QColor(Qt::white) : vcl::ToQColor(bkColor_));
  QPainter p(&img);
  p.drawImage(0, 0, images_[static_cast<size_t>(index)]->image);
  p.end();
  out->SetImage(img);
  return true;
}

void TCustomImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) const {
  if (!canvas || index < 0 || index >= Count()) return;
  QImage img = images_[static_cast<size_t>(index)]->image;
  // Without BkColor the picture keeps its alpha and blends with whatever the canvas already holds.
  if (bkColor_ != clNone) {
    QImage under(img.size(), QImage::Format_ARGB32);
    under.fill(vcl::ToQColor(bkColor_));
    QPainter p(&under);
    p.drawImage(0, 0, img);
    p.end();
    img = under;
  }
  if (!enabled) {
    // Disabled pictures are drawn in grey.
    for (int yy = 0; yy < img.height(); ++yy) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
      for (int xx = 0; xx < img.width(); ++xx) {
        // Grey comes from qGray; alpha is kept, so transparent parts stay transparent.
        int g = qGray(line[xx]);
        line[xx] = qRgba(g, g, g, qAlpha(line[xx]));
      }
    }
  }
  TGraphic tmp;
  tmp.SetImage(img);
  canvas->Draw(x, y, &tmp);
}

void TCustomImageList::RegisterChanges(TChangeLink* link) {
  if (!link) return;
  // A link belongs to at most one list: it leaves its old list first, and it is never added twice.
  if (link->sender_ && link->sender_ != this) link->sender_->UnRegisterChanges(link);
  link->sender_ = this;
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link) {
  if (!link) return;
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  // The back pointer is cleared only if it pointed here, so unregistering from the wrong list
  // leaves the link subscribed to its own.
  if (link->sender_ == this) link->sender_ = nullptr;
}

}  // namespace vcl
