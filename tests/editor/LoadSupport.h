#pragma once
// What the loading tests share: the trace stream captured, and generated sine waves.
#include <QVector>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

namespace editortest {

// Captures std::clog, where the editor writes its traces, for the lifetime of the object.
class ClogCapture {
 public:
  ClogCapture() : m_old(std::clog.rdbuf(m_text.rdbuf())) {}
  ~ClogCapture() { std::clog.rdbuf(m_old); }
  std::string text() const { return m_text.str(); }
  bool Has(const std::string& line) const { return text().find(line + "\n") != std::string::npos; }

 private:
  std::ostringstream m_text;
  std::streambuf* m_old;
};

inline QVector<short> Sine(int count, double freq, int rate, double amplitude = 10000.0) {
  QVector<short> s(count);
  for (int i = 0; i < count; ++i)
    s[i] = static_cast<short>(std::lround(amplitude * std::sin(2.0 * M_PI * freq * i / rate)));
  return s;
}

// Sign changes from negative to non-negative: about one per period of a sine.
inline int RisingCrossings(const QVector<short>& s, int from = 0) {
  int n = 0;
  for (int i = from + 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++n;
  return n;
}

}  // namespace editortest
