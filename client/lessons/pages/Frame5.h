#pragma once
// TFrame5: the dictionary. The learner types the beginning of a word in either language and picks a
// lesson filter; the page lists the matching words with the lessons that hold them, selects the best
// match and shows its entry, voice and picture. One instance, created hidden at start-up into the
// page panel and reached through Frame5.
#include "client/controls/ZORVComboBox.h"
#include "client/controls/ZORVEdit.h"
#include "client/lessons/pages/WordListPage.h"

class TFrame5 : public TWordListPage {
  VCL_CLASS(TFrame5)
 public:
  // Rows shown for a search, or for all words and the own lessons' words.
  static constexpr int32_t kSearchRows = 40;
  static constexpr int32_t kMaxSearchWords = 1000;
  static constexpr int32_t kMaxCollectedIds = 32000;

  explicit TFrame5(vcl::TComponent* AOwner);

  // Resets the page before it is shown.
  void Init();

  void TNTEditSearchChange(vcl::TObject* Sender);
  void ZORVComboBox1Change(vcl::TObject* Sender);
  void TimerSearchTimer(vcl::TObject* Sender);
  void ZORVGrid1MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void ZORVGrid1Exit(vcl::TObject* Sender);

  // Whether the voice plays with the next details (false only after a search that matched nothing).
  bool PlayVoiceFlag() const { return PlayVoice; }

  vcl::TTntLabel* TntLabelSearch = nullptr;
  TZORVEdit* ZORVEditSearch = nullptr;
  // The search field; it gets the focus when the page is shown.
  vcl::TTntEdit* TNTEditSearch = nullptr;
  vcl::TTntLabel* TntLabelLessons = nullptr;
  TZORVComboBox* ZORVComboBox1 = nullptr;
  vcl::TTimer TimerSearch;

 private:
  // The translation ids a search finds, by the page's rules.
  void CollectSearchIds(const WideString& text, std::vector<int64_t>& ids);
  // The grid row (1-based) that the passes choose, or 0.
  int ChooseRow(const WideString& text) const;
};

extern TFrame5* Frame5;
