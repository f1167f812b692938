#pragma once
// TIniFileZORV: the main client's INI files. Every operation takes the file exclusively (between
// threads and processes), re-reads it whole, and a write rewrites it whole in sorted form.
// A cached object reads the file once and ignores writes.
//
// Sections and keys are byte strings compared byte for byte; lines end in CR LF.
//
// A write answers whether it reached the file: false when the file could not be taken within the
// retries or its rewrite failed (a cached object's writes are ignored and answer true).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/Strings.h"

struct TIniLine {
  AnsiString Section;
  AnsiString Key;
  AnsiString Value;
  // Read from a line that was not whole: the value may be a fragment. A rewrite keeps it so.
  bool Cut = false;
};

class TIniFileZORV {
 public:
  explicit TIniFileZORV(const WideString& path);
  TIniFileZORV(const WideString& path, bool cached);
  ~TIniFileZORV();
  TIniFileZORV(const TIniFileZORV&) = delete;
  TIniFileZORV& operator=(const TIniFileZORV&) = delete;

  AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def);
  bool WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  WideString ReadWideString(const AnsiString& section, const AnsiString& key, const WideString& def);
  bool WriteWideString(const AnsiString& section, const AnsiString& key, const WideString& value);
  int32_t ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def);
  bool WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value);
  bool ReadBool(const AnsiString& section, const AnsiString& key, bool def);
  bool WriteBool(const AnsiString& section, const AnsiString& key, bool value);
  bool EraseSection(const AnsiString& section);
  // "key=value" for each entry of the section, in key order.
  void ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& list);
  // As the file was last read (by any operation, also after the entries went): whether it held
  // anything but whole lines ended by CR LF (a line cut short by the file's end or a zero byte, a
  // lone CR or LF, an empty line), and whether the line a read of the entry returns was such a one,
  // so that its value may be a fragment. A rewrite writes such an entry back as a line ended by a
  // lone CR before its CR LF, so that it stays cut until it is written anew.
  bool Damaged() const { return damaged_; }
  bool IsCut(const AnsiString& section, const AnsiString& key) const;

  static constexpr int kOpenAttempts = 30;
  static constexpr int kRetryWaitMs = 100;

  // Runs between two attempts to take a file, before the wait; the shell sets one that lets the
  // user-interface thread handle its pending messages. A handler it runs that takes the same file
  // again waits without running the hook, so that the waits do not nest without end.
  using TWaitHook = std::function<void()>;
  static void SetWaitHook(TWaitHook hook);

 protected:
  // Takes the file (creating it empty when missing) and reads its entries; with keepOpen the file
  // stays taken for Save. After the last failed attempt: no entries, nothing open.
  void Load(bool keepOpen);
  // Rewrites the taken file from the entries (beside it, then renamed over it), then lets it go;
  // false when nothing was taken or the rewrite failed (the old file then stays whole).
  bool Save();
  void Clear();
  static bool CompareLines(const TIniLine& a, const TIniLine& b);

  std::vector<TIniLine> entries_;

 private:
  bool Open();
  void Release();
  void Parse(const std::string& text);

  WideString path_;
  bool cached_ = false;
  int fd_ = -1;
  // What follows an empty line: no entry is read from it, and a rewrite keeps it as it stands.
  std::string unreadTail_;
  bool damaged_ = false;
  // Section and key of each entry whose first line in sorted order (the one a read returns) was cut.
  std::vector<std::pair<AnsiString, AnsiString>> cut_;
};
