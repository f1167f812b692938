#pragma once
// LoadProgress: the two-stage progress dialog of a load (reading, then converting). Modal, so that
// once it shows, every value change lets pending input run: that is how its Cancel button works
// while a loader holds the user-interface thread.
#include <QProgressDialog>
#include <functional>

namespace wavesmith {

class LoadProgress : public QProgressDialog {
  Q_OBJECT

 public:
  explicit LoadProgress(QWidget* parent);

  int stageMax() const { return m_max; }
  int stageTotal() const { return m_total; }

  // Tests: called after every slot has set its values, with the dialog (null to remove).
  static void SetProgressHook(std::function<void(LoadProgress&)> hook);

 public slots:
  void loadAudioStart(int max);
  void loadAudioProgress(int increment);
  void loadAudioEnd();
  void convertAudioStart(int max);
  void convertAudioProgress(int increment);
  void convertAudioEnd();

 private:
  void Advance(int increment);
  void Notify();

  int m_max = 0;
  int m_total = 0;
};

}  // namespace wavesmith
