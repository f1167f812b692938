#pragma once
// TThreadScpData: the test's media downloader. One pass over the runner's items fetches the
// pictures and sounds they need through TScpComm, checks them and stores them in the test's media
// cache, the TBinaryTools store "scpdata" (key1 the id, key2 the kind, the type text as the
// entry's name). The store's files persist, so media fetched once are not asked for again. It
// works at most one item a second, and writes the cache only while it holds the cache's lock.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "client/tests/pages/Exercise.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/Thread.h"

class TScpComm;
class TBinaryTools;

class TThreadScpData : public vcl::TThread {
 public:
  // Cache kinds (key2).
  static constexpr int kKindGrammar = 1;
  static constexpr int kKindWordSound = 2;
  // The word-test sub-type that plays the word's sound.
  static constexpr int kListenAndChoose = 3;

  // The items are only read, and must not change while the pass runs. The thread waits for
  // Start (or Resume); log receives the main window's log lines, from this thread.
  TThreadScpData(bool createSuspended, TScpComm* scp, TBinaryTools* cache, const TExerciseList* items,
                 std::function<void(const AnsiString& line)> log = nullptr);
  // Stops the pass (after the current item) and waits for its end.
  ~TThreadScpData() override;
  // Terminate, and an end to the pause before the next item.
  void Stop();

  // Set from creation until the pass has ended.
  std::atomic<bool> Running{true};

  // A media reply "type|md5|length|base64": true with the bytes and the (lower-case) type when it
  // decoded and its checks passed. A missing "|" leaves that field empty. The length cuts longer
  // data; data shorter than it fails. The MD5, when given, must be the data's lower-case hex MD5.
  bool DecodeMedia(const AnsiString& reply, AnsiString& data, AnsiString& type);
  // The type an "img" medium is stored under, told by its first bytes: bmp, jpg, png, gif, or
  // "img" (shown as nothing). Other types stay as they are.
  static AnsiString RefineImageType(const AnsiString& type, const AnsiString& data);

 protected:
  void Execute() override;

 private:
  void Pass();
  // Fetches one medium unless cached: grammar media by media id, word sounds by word id.
  void Fetch(int id, int kind);
  void Pause(uint32_t ms);
  void Log(const AnsiString& line);

  TScpComm* scp_;
  TBinaryTools* cache_;
  const TExerciseList* items_;
  std::function<void(const AnsiString&)> log_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
};
