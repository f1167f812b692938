#pragma once
// Conversions at the Qt boundary of the window framework. Only the framework includes this.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Strings.h"

namespace vcl {


inline QString ToQString(const WideString& w) {
  return QString::fromUtf16(w.data(), static_cast<int>(w.size()));
}
inline WideString FromQString(const QString& q) {
  return WideString(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}
inline QString AnsiToQString(const AnsiString& a) { return ToQString(AnsiToWide(a)); }
inline AnsiString QStringToAnsi(const QString& q) { return WideToAnsi(FromQString(q)); }

inline QColor ToQColor(TColor c) {
  uint32_t v = ColorToRGB(c);
  return QColor(GetRValue(v), GetGValue(v), GetBValue(v));
}
inline QRgb ToQRgb(TColor c) {
  uint32_t v = ColorToRGB(c);
  return qRgb(GetRValue(v), GetGValue(v), GetBValue(v));
}
inline TColor FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
inline TRect FromQRect(const QRect& r) { return TRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
inline QPoint ToQPoint(TPoint p) { return QPoint(p.x, p.y); }
inline TPoint FromQPoint(QPoint p) { return TPoint(p.x(), p.y()); }

// Registers the fonts the layouts were made for (Wine's Tahoma) with Qt's font database,
// once; needs the application object.
void EnsureFonts();

// Where a font's text reaches, in pixels from the pen position on the baseline (y grows
// downwards), as the canvas draws it.
QRect TextInk(const QFont& font, const QString& text);
// The box of one line of text: above the baseline the font's ascent or, where they reach higher,
// its accented capitals ("Á"); below it the descent or the lowest descender. Qt's own ascent
// leaves the accents of some faces (Wine's Tahoma) outside, and text drawn in such a box lost
// their tops to the clip, while the platform counts them in its cell height.
struct LineBox {
  int ascent = 0;
  int descent = 0;
  int Height() const { return ascent + descent; }
};
LineBox TextLineBox(const QFont& font);

}  // namespace vcl
