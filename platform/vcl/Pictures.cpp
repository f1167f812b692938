/*
 * Loads BMP, PNG, GIF and JPEG data into graphic objects and keeps one of them in a TPicture.
 * LoadGraphic picks the graphic class from the signature at the start of the data and asks that
 * class to load it. JPEG goes through libjpeg, whose fatal errors become a jump back into RunJpeg;
 * PNG and GIF go through Qt's image reader. TPicture owns at most one graphic, replaces it only
 * after a load succeeds, and passes the graphic's own change events on through its OnChange.
 */
#include "platform/vcl/Pictures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
#include <fstream>
#include <iterator>

#include <QImage>

#include "platform/vcl/QtBridge.h"

extern "C" {
#include <jpeglib.h>
}

namespace vcl {

namespace {

// libjpeg's default error handling ends the process; ours jumps back to the loader.
struct JpegError {
  // mgr must stay the first member: libjpeg holds a pointer to it, and JpegErrorExit casts that
  // pointer back to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Installed as error_exit, so any fatal libjpeg error longjmps to the setjmp in RunJpeg instead of
// returning into libjpeg.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Installed as output_message, so libjpeg's warnings and error texts are printed nowhere.
void JpegSilent(j_common_ptr) {}

// State of one decode that must outlive a jump out of libjpeg: it lives in the caller's frame,
// so the frame with setjmp holds only plain values.
struct JpegJob {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  std::vector<unsigned char> row;
  QImage image;
};

// Decodes the whole image into job.image as 32-bit RGB. Returns false on any libjpeg error or an
// out-of-range size; job.image may then be partly written.
bool RunJpeg(JpegJob& job, const unsigned char* data, size_t size) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  cinfo.err = jpeg_std_error(&job.err.mgr);
  job.err.mgr.error_exit = JpegErrorExit;
  job.err.mgr.output_message = JpegSilent;
  jpeg_create_decompress(&cinfo);
  // A jump from JpegErrorExit returns here a second time with a nonzero value; the decompressor is
  // destroyed so libjpeg's allocations are freed before failing.
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  const int comps = cinfo.output_components;
  // Each side must be 1 to 16384 pixels, which bounds the QImage allocation made below.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  job.image = QImage(w, h, QImage::Format_RGB32);
  job.row.resize(static_cast<size_t>(w) * comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {job.row.data()};
    // y is read before jpeg_read_scanlines, because that call advances output_scanline.
    const int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, rows, 1);
    auto* line = reinterpret_cast<QRgb*>(job.image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const unsigned char* px = &job.row[static_cast<size_t>(x) * comps];
      if (cmyk) {
        // Adobe writes CMYK inverted.
        int k = px[3];
        // With C=200, M=100, Y=0, K=128 this gives qRgb(100, 50, 0).
        line[x] = qRgb(px[0] * k / 255, px[1] * k / 255, px[2] * k / 255);
      } else if (comps == 1) {
        line[x] = qRgb(px[0], px[0], px[0]);
      } else {
        line[x] = qRgb(px[0], px[1], px[2]);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodeJpeg(const unsigned char* data, size_t size, QImage& out) {
  if (size < 4) return false;
  // The job lives in this frame, not in RunJpeg's frame, so its vector and image are ordinary
  // objects destroyed normally on both outcomes.
  auto job = std::make_unique<JpegJob>();
  if (!RunJpeg(*job, data, size)) return false;
  out = job->image;
  return true;
}

// False when the data is shorter than the signature, so no bytes past size are compared.
bool HasPrefix(const void* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

bool IsJpeg(const void* d, size_t n) { return HasPrefix(d, n, "\xFF\xD8\xFF", 3); }
bool IsPng(const void* d, size_t n) { return HasPrefix(d, n, "\x89PNG\r\n\x1A\n", 8); }
bool IsGif(const void* d, size_t n) { return HasPrefix(d, n, "GIF87a", 6) || HasPrefix(d, n, "GIF89a", 6); }
bool IsBmp(const void* d, size_t n) { return HasPrefix(d, n, "BM", 2); }

// The format is given explicitly, so Qt does not guess it; out is only assigned on success.
bool LoadQt(const void* data, size_t size, const char* format, QImage& out) {
  QImage img;
  if (!img.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size), format)) return false;
  out = img;
  return true;
}

}  // namespace

// The signature is checked before libjpeg sees the data.
bool TJPEGImage::LoadFromMemory(const void* data, size_t size) {
  if (!IsJpeg(data, size)) return false;
  QImage img;
  if (!DecodeJpeg(static_cast<const unsigned char*>(data), size, img)) return false;
  SetImage(img);
  return true;
}

// The caller owns the returned copy; the content is copied through Assign.
TGraphic* TJPEGImage::Clone() const {
  auto* g = new TJPEGImage();
  g->Assign(this);
  return g;
}

bool TPngImage::LoadFromMemory(const void* data, size_t size) {
  QImage img;
  if (!IsPng(data, size) || !LoadQt(data, size, "PNG", img)) return false;
  SetImage(img);
  return true;
}

TGraphic* TPngImage::Clone() const {
  auto* g = new TPngImage();
  g->Assign(this);
  return g;
}

bool TGIFImage::LoadFromMemory(const void* data, size_t size) {
  QImage img;
  if (!IsGif(data, size) || !LoadQt(data, size, "GIF", img)) return false;
  SetImage(img);
  return true;
}

TGraphic* TGIFImage::Clone() const {
  auto* g = new TGIFImage();
  g->Assign(this);
  return g;
}

// The signature picks the class, and BMP is tested first. Null when no signature matches or the
// chosen class fails to load the data.
std::unique_ptr<TGraphic> LoadGraphic(const void* data, size_t size) {
  std::unique_ptr<TGraphic> g;
  if (IsBmp(data, size))
    g = std::make_unique<TBitmap>();
  else if (IsPng(data, size))
    g = std::make_unique<TPngImage>();
  else if (IsGif(data, size))
    g = std::make_unique<TGIFImage>();
  else if (IsJpeg(data, size))
    g = std::make_unique<TJPEGImage>();
  else
    return nullptr;
  if (!g->LoadFromMemory(data, size)) return nullptr;
  return g;
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// Takes ownership of g and routes its OnChange to this picture's OnChange. Changed fires even when
// g is null, so clearing is reported too.
void TPicture::Adopt(std::unique_ptr<TGraphic> g) {
  graphic_ = std::move(g);
  if (graphic_) graphic_->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

void TPicture::SetGraphic(const TGraphic* g) {
  Adopt(g ? std::unique_ptr<TGraphic>(g->Clone()) : nullptr);
}

// Replacing a non-bitmap graphic fires OnChange once, with the new empty bitmap already in place.
TBitmap* TPicture::Bitmap() {
  auto* b = dynamic_cast<TBitmap*>(graphic_.get());
  if (!b) {
    Adopt(std::make_unique<TBitmap>());
    b = static_cast<TBitmap*>(graphic_.get());
  }
  return b;
}

// The whole file is read into memory. A file that cannot be opened returns false and leaves the
// picture and OnChange untouched.
bool TPicture::LoadFromFile(const WideString& path) {
  std::ifstream f(vcl::WideToUtf8(path), std::ios::binary);
  if (!f) return false;
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadFromMemory(bytes.data(), bytes.size());
}

bool TPicture::LoadFromMemory(const void* data, size_t size) {
  auto g = LoadGraphic(data, size);
  if (!g) return false;
  Adopt(std::move(g));
  return true;
}

bool TPicture::SaveToFile(const WideString& path) const { return graphic_ && graphic_->SaveToFile(path); }

// Assigning a picture to itself does nothing and fires no change; a null source empties the
// picture.
void TPicture::Assign(const TPicture* src) {
  if (src == this) return;
  SetGraphic(src ? src->Graphic() : nullptr);
}

}  // namespace vcl
