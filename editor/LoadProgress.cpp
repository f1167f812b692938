/*
 * Drives a two-stage progress dialog from loader signals. Start slots set the label and range,
 * Progress slots add to a running total, and End slots jump to the stage maximum. Every slot then
 * calls the optional test hook kept in a function-local static.
 */
#include "editor/LoadProgress.h"

namespace wavesmith {

namespace {

std::function<void(LoadProgress&)>& Hook() {
  static std::function<void(LoadProgress&)> hook;
  return hook;
}

}  // namespace

LoadProgress::LoadProgress(QWidget* parent) : QProgressDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Preparing audio data.."));
  setLabelText(QString());
}

void LoadProgress::SetProgressHook(std::function<void(LoadProgress&)> hook) { Hook() = std::move(hook); }

void LoadProgress::Notify() {
  if (Hook()) Hook()(*this);
}

void LoadProgress::Advance(int increment) {
  // The increments are deltas that accumulate: 100 then 250 shows 350.
  m_total += increment;
  setValue(m_total);
  Notify();
}

void LoadProgress::loadAudioStart(int max) {
  setLabelText(tr("Loading audio data..(1/2)"));
  m_max = max;
  setMaximum(max);
  Notify();
}

void LoadProgress::loadAudioProgress(int increment) { Advance(increment); }

void LoadProgress::loadAudioEnd() {
  setValue(m_max);
  Notify();
}

void LoadProgress::convertAudioStart(int max) {
  setLabelText(tr("Converting audio data.. (2/2)"));
  setValue(0);
  setMaximum(max);
  m_max = max;
  // The conversion's increments count from zero again, not on top of the loading total.
  m_total = 0;
  Notify();
}

void LoadProgress::convertAudioProgress(int increment) { Advance(increment); }

void LoadProgress::convertAudioEnd() {
  setValue(m_max);
  Notify();
}

}  // namespace wavesmith
