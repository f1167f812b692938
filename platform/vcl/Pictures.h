#pragma once
// Pictures loaded from files or memory: BMP, PNG, GIF and JPEG, and the picture holder that
// controls own.
#include <memory>

#include "platform/vcl/Graphics.h"

namespace vcl {

class TJPEGImage : public TGraphic {
  VCL_CLASS(TJPEGImage)
 public:
  // Decodes through libjpeg; corrupt data fails the load and never ends the process.
  bool LoadFromMemory(const void* data, size_t size) override;
  TGraphic* Clone() const override;

 protected:
  const char* SaveFormat() const override { return "JPEG"; }
};

class TPngImage : public TGraphic {
  VCL_CLASS(TPngImage)
 public:
  bool LoadFromMemory(const void* data, size_t size) override;
  TGraphic* Clone() const override;
};

class TGIFImage : public TGraphic {
  VCL_CLASS(TGIFImage)
 public:
  bool LoadFromMemory(const void* data, size_t size) override;
  TGraphic* Clone() const override;

 protected:
  const char* SaveFormat() const override { return "GIF"; }
};

// Holds one graphic of any kind; tells its owner of every change.
class TPicture : public TPersistent {
  VCL_CLASS(TPicture)
 public:
  TPicture();
  ~TPicture() override;

  TGraphic* Graphic() const { return graphic_.get(); }
  // Copies g (null empties the picture).
  void SetGraphic(const TGraphic* g);
  // The picture as a bitmap; a picture that holds another kind is replaced by an empty bitmap.
  TBitmap* Bitmap();
  bool Empty() const { return !graphic_ || graphic_->Empty(); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // The kind is taken from the data (BMP, PNG, GIF, JPEG). False leaves the picture as it was.
  bool LoadFromFile(const WideString& path);
  bool LoadFromMemory(const void* data, size_t size);
  bool SaveToFile(const WideString& path) const;
  void Assign(const TPicture* src);
  void Clear() { SetGraphic(nullptr); }

  TNotifyEvent OnChange;

 private:
  void Adopt(std::unique_ptr<TGraphic> g);
  void Changed();
  std::unique_ptr<TGraphic> graphic_;
};

// A graphic of the kind the data holds, or null.
std::unique_ptr<TGraphic> LoadGraphic(const void* data, size_t size);

}  // namespace vcl
