/*
 * The status bar's five dot frames: one filled bullet walking across white ones.
 */
#include "client/shell/ShellRecords.h"

std::array<WideString, 5> MakeProgressBullets() {
  std::array<WideString, 5> bullets;
  for (size_t i = 0; i < bullets.size(); ++i) {
    bullets[i] = WideString(5, u'\u25E6');
    bullets[i][i] = u'\u2022';
  }
  return bullets;
}
