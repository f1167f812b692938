#pragma once
// TFormZORVDrills: the main window's operations of the learning drills: the question pools of a
// learning session with the learning tray and the trash kept on the server, and the word rows that
// pages build from translation ids. A base of the main window, so that the operations and members
// keep their names (FormZORV->PrepareQuestionPools, FormZORV->PoolsReady). What it needs of the
// window (stores, SQL wrappers, learner, messages) it takes as TDrillsContext.
//
// User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "client/drills/questions/QuestionTools.h"
#include "client/drills/questions/Random.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

class TBinaryTools;
class TDataTools;
class TLessonTools;

struct TDrillsContext {
  // The window's current stores and learner; read at every call (they change at login).
  std::function<TDataTools*()> DataTools;
  std::function<TLessonTools*()> LessonTools;
  // The media cache store "voice", keyed by the learned-language translation id; null: no voices.
  std::function<TBinaryTools*()> VoiceStore;
  std::function<int32_t()> UserLangId;
  std::function<int32_t()> TrainingLevel;
  // The window's SQL wrappers (needConnected false for the tray).
  std::function<bool(const AnsiString& statement, bool needConnected)> ExecSQL;
  std::function<bool(const AnsiString& statement, vcl::TStrings& rows, bool needConnected)> OpenSQL;
  // Given to every picker: the program's random numbers, its modal notes, the launcher's options.
  TRandomFn Random;
  TQuestionTools::TMessageFn Message;
  TQuestionTools::TOptionsFn Options;
  // The hourglass cursor on (true) and back to the cursor before (false).
  std::function<void(bool busy)> Busy;
};

// One display row of a word: its learned-language text and its own-language meanings.
struct TWordLine {
  static constexpr int32_t kMaxSrcIds = 32;

  int64_t WordId = 0;
  int64_t DstId = 0;
  std::array<int64_t, kMaxSrcIds> SrcIds{};
  int32_t SrcCount = 0;
  WideString DstText;
  WideString DstMarked;
  WideString SrcText;     // joined by "; "
  WideString SrcOwnText;  // the learner's own ones, joined by "; "
  WideString SrcMarked;   // each marked, joined by "; "
};

class TFormZORVDrills {
 public:
  // Trays of the server's learning tray: instance 1 writes tray 1, instance 2 tray 3.
  static constexpr int32_t kTextTray = 1;
  static constexpr int32_t kListeningTray = 3;
  // A repeat is due, and an error has grown stale, after this many seconds.
  static constexpr int32_t kRepeatAge = 129600;
  // Colour markers of the grids: own text, another user's text.
  static constexpr char16_t kOwnOpen = 0x0001, kOwnClose = 0x0002, kOtherOpen = 0x0003, kOtherClose = 0x0004;

  explicit TFormZORVDrills(TDrillsContext context);
  virtual ~TFormZORVDrills();
  TFormZORVDrills(const TFormZORVDrills&) = delete;
  TFormZORVDrills& operator=(const TFormZORVDrills&) = delete;

  // ---- Question pools and the learning tray ----
  void PrepareQuestionPools();
  void SaveAndFreeTray(bool upload);
  bool ClearTrayErrors();
  bool SelectTrayRows(vcl::TStrings& rows, int32_t tanulas);
  bool SelectTrashRows(vcl::TStrings& rows);
  void ApplyTrayRows(TQuestionTools& instance, const vcl::TStrings& rows, bool listening);
  bool UploadTray(TQuestionTools& instance, int32_t tanulas);

  // Instances 1 (text drills), 2 (listening) and 3 (pronunciation); null when freed.
  std::unique_ptr<TQuestionTools> QuestionTools[3];
  bool PoolsReady = false;
  bool TrayNeedsLoad = true;

  // ---- Word rows ----
  WideString MarkOwnText(const WideString& text, int32_t owner);
  // Groups translation ids into one row per word, in the order the words first appear; at most
  // maxRows rows (and never more than rows holds).
  void BuildWordRows(std::span<const int64_t> ids, bool admitOtherUsers, bool admitDeleted, int32_t maxRows,
                     int32_t& rowCount, std::span<TWordLine> rows);
  // The rows' learned-language ids, each followed by its own-language ids; zero ids are skipped.
  void FlattenWordIds(std::span<const TWordLine> rows, int32_t maxIds, int32_t& idCount, std::vector<int64_t>& ids);
  // A word's translation id to ask, its texts, and the translations an answer may match.
  void GetWordData(int64_t& translationId, WideString& dstText, int32_t& idCount, std::vector<int64_t>& ids,
                   WideString& srcText, int64_t wordId);
  void GetWordData(int64_t& translationId, WideString& dstText, WideString& srcText, int64_t wordId);

 private:
  void ApplyRow(TQuestionTools& instance, int64_t wordId, int32_t seltype, int32_t tipus, int32_t errcount,
                int32_t age, bool listening);
  void BuildPools();
  static bool HasVoice(TBinaryTools* voices, int64_t translationId);

  TDrillsContext context_;
  // The tray of instance 1 and 2 was read in this session: only then is it written back.
  bool trayRead_[2] = {false, false};
};
