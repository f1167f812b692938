/*
 * Plain value types for geometry and flag sets, all constexpr so they can be used in constant
 * expressions. Rectangles are half-open: Right and Bottom are excluded, so the width is Right
 * minus Left, and a rectangle whose Right is not above its Left is empty. TSet keeps one bit per
 * enumeration value in a 64-bit word and offers chaining and set-arithmetic operators.
 */
#pragma once
// Small value types of the window framework: points, rectangles, sizes and sets of flags.
#include <cstdint>
#include <initializer_list>

namespace vcl {

struct TPoint {
  int x = 0;
  int y = 0;
  constexpr TPoint() = default;
  constexpr TPoint(int ax, int ay) : x(ax), y(ay) {}
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// Right and bottom lie just outside the rectangle, as the platform counts them.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  constexpr TRect() = default;
  constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
  constexpr TRect(TPoint tl, TPoint br) : Left(tl.x), Top(tl.y), Right(br.x), Bottom(br.y) {}
  // The result is negative for an inverted rectangle, and IsEmpty treats that case as empty too.
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr TPoint TopLeft() const { return {Left, Top}; }
  constexpr TPoint BottomRight() const { return {Right, Bottom}; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Half-open test: Rect(0,0,10,5) contains (9,4) but not (10,4) or (9,5).
  constexpr bool Contains(TPoint p) const { return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int l, int t, int r, int b) { return TRect(l, t, r, b); }
constexpr TPoint Point(int x, int y) { return TPoint(x, y); }
// Takes a width and height rather than a corner: Bounds(2,3,4,5) is the rectangle (2,3)-(6,8).
constexpr TRect Bounds(int l, int t, int w, int h) { return TRect(l, t, l + w, t + h); }

// Moves each side outward by the given amount, so the width changes by twice dx, and negative
// values shrink the rectangle. For example, inflating (0,0)-(10,10) by 1 gives (-1,-1)-(11,11),
// with a width of 12.
inline void InflateRect(TRect& r, int dx, int dy) {
  r.Left -= dx;
  r.Top -= dy;
  r.Right += dx;
  r.Bottom += dy;
}
inline void OffsetRect(TRect& r, int dx, int dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
}
// Intersection; false (and an empty rectangle) when they do not overlap.
bool IntersectRect(TRect& out, const TRect& a, const TRect& b);

// A set of enumeration values, written as the program writes them: TFontStyles() << fsBold.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  // Duplicate values in the list collapse to a single bit.
  constexpr TSet(std::initializer_list<E> l) {
    for (E e : l) bits_ |= Bit(e);
  }
  // Returns *this so that additions chain; adding a value already present changes nothing.
  constexpr TSet& operator<<(E e) {
    bits_ |= Bit(e);
    return *this;
  }
  constexpr TSet& operator>>(E e) {
    bits_ &= ~Bit(e);
    return *this;
  }
  constexpr TSet operator+(const TSet& o) const { return FromBits(bits_ | o.bits_); }
  // Difference: {a, b} minus {b} is {a}. The plus and star operators give union and intersection.
  constexpr TSet operator-(const TSet& o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(const TSet& o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint64_t Bits() const { return bits_; }
  // Wraps a raw bit mask as it is, with no check that its bits match declared values.
  static constexpr TSet FromBits(uint64_t b) {
    TSet s;
    s.bits_ = b;
    return s;
  }
  friend constexpr bool operator==(const TSet&, const TSet&) = default;

 private:
  // Enumeration values must have ordinals from 0 to 63 to fit in the word.
  static constexpr uint64_t Bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
  uint64_t bits_ = 0;
};

}  // namespace vcl
