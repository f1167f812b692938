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

}  // namespace vcl
