#pragma once
// TTools: the main client's general helper object, held by value by most classes; each
// thread that needs it owns an instance of its own.
//
// Byte strings (AnsiString) carry SQL, INI values and everything sent to the gateway;
// wide strings (WideString) carry what the user sees and file paths. Paths use "/".
// Buffers handed to the caller (Gunzip, ReadScrambledFile) are new[] arrays the caller delete[]s.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/Strings.h"

namespace pugi {
class xml_node;
}
namespace vcl {
class TTntRichEdit;
class TFont;
class TWinControl;
}  // namespace vcl

class TTools {
 public:
  // Fills the part-of-speech names and the hint bullets.
  TTools();

  // Part-of-speech names, by a word's part-of-speech code - 1 (code 0 has no name).
  static constexpr int kPartOfSpeechCount = 16;
  WideString PartOfSpeechNames[kPartOfSpeechCount];
  // Hint bullets: one for a hidden lower-case letter, one for any other hidden character.
  WideString LowerBullet;
  WideString OtherBullet;

  // ---- Text (wide) ----
  static void TrimSpaces(WideString& text);
  static void TrimLineEnds(WideString& text);
  static int PosFrom(const WideString& text, const WideString& part, int from);
  static void ReplaceAll(WideString& text, const WideString& oldText, const WideString& newText);
  static void TightenSpaces(WideString& text);
  static void SplitBySemicolon(const WideString& text, std::vector<WideString>& list);
  static void SplitBySpace(const WideString& text, std::vector<WideString>& list);
  static void SplitByHash(const WideString& text, std::vector<WideString>& list);

  // ---- Hex and digests (bytes) ----
  static AnsiString BytesToHex(const void* data, int length);
  // buffer must hold hex.size() / 2 + 1 bytes; an odd last digit is ignored.
  static int HexToBytes(std::string_view hex, unsigned char* buffer);
  static AnsiString MD5Hex(std::string_view text);

  // ---- Gateway requests and replies ----
  static void MakeRequestParam(std::string_view statement, AnsiString& param, AnsiString& chk);
  static void ParseReplyRow(std::string_view line, std::vector<AnsiString>& fields);

  // ---- SQL and INI values ----
  static AnsiString EscapeSQL(std::string_view text);
  static AnsiString ScrambleIniValue(std::string_view text);
  static AnsiString UnscrambleIniValue(std::string_view text);

  // ---- Program and environment ----
  WideString GetExePath();
  static WideString GetEnvVar(const WideString& name);

  // ---- Folders and files ----
  static bool ForceDirectories(const WideString& path);
  static void DeleteDirectory(const WideString& path);
  static bool DirectoryExists(const WideString& path);
  static bool FileExists(const WideString& pathOrPattern);
  static uint32_t GetFileSize(const WideString& pathOrPattern);
  static bool MoveFile(const WideString& source, const WideString& target);
  static void MoveFileIfMissing(const WideString& sourceFolder, const WideString& targetFolder,
                                std::string_view fileName);

  // ---- Path parts ----
  static int LastDelimiter(const WideString& delimiters, const WideString& text);
  static WideString ExtractFilePath(const WideString& path);
  static WideString ExtractFileName(const WideString& path);
  static WideString ExtractFileExt(const WideString& path);
  static WideString ChangeFileExt(const WideString& path, const WideString& extension);

  // ---- Temporary files, in the program's private temporary folder ----
  static bool MakeTempFile(WideString& path, std::string_view extension);
  static void DeleteTempFiles();

  // ---- Dates ----
  // Throws std::invalid_argument for a text that is no "y-m-d h:n:s" date and time.
  static void ParseDateTime(std::string_view text, TDateTime& out);
  static void FormatDateTime(TDateTime value, AnsiString& out);
  TDateTime DatePart(TDateTime value);
  static AnsiString FormatFileDate(AnsiString& text);
  static AnsiString FormatFileTime(AnsiString& text);

  // ---- MP3 tags ----
  static int ID3v2Size(const char* data, int length);
  static bool HasID3v1Tag(const char* data, int length);
  static const char* StripMp3Tags(const char* data, int length, int& newLength);

  // ---- Gzip ----
  // Unpacks the first gzip member of buffer[0..length). On success buffer is a new array of
  // length + 1 bytes ending in NUL; on failure an empty one (length 0). The old array is freed.
  // Output beyond maxBytes is refused rather than exhausting memory.
  static constexpr int64_t kGunzipMaxBytes = 256LL * 1024 * 1024;
  static bool Gunzip(char*& buffer, int& length, int64_t maxBytes = kGunzipMaxBytes);

  // ---- Lists: comparisons return <0, 0, >0 ----
  template <class T, class Compare>
  static void SortList(std::vector<T>& list, Compare compare) {
    std::sort(list.begin(), list.end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
  }
  // compare is called as (list item, key).
  template <class T, class Key, class Compare>
  static T FindInSortedList(const std::vector<T>& list, const Key& key, Compare compare) {
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const int c = compare(list[mid], key);
      if (c == 0) return list[mid];
      if (c < 0) lo = mid + 1; else hi = mid;
    }
    return T{};
  }

  // ---- Text ----
  static void StripSmileyMarkers(WideString& text);
  static AnsiString LangToWebCode(std::string_view code);

  // ---- Files of the program ----
  // The word list's XOR key; the file shipped in SPL/ is scrambled with it.
  static constexpr unsigned char kWordListKey[8] = {0x5A, 0x3C, 0x91, 0x4E, 0xD7, 0x08, 0x6B, 0xA2};
  static bool ReadScrambledFile(const WideString& path, char*& buffer, int& length);

  // ---- Dictionary entries and hints ----
  // Draws a dictionary entry into the rich edit in one of four modes (1..4): 1 everything, 2 no
  // example, 3 no forms and the example only with the word hidden in it, 4 no forms and the
  // explanation straight after the label. Only for the learned language "ENG"; the control is
  // cleared first in every case. forms: parts each ended by "#".
  void RenderDictEntry(std::string_view learnedLanguage, vcl::TTntRichEdit* edit, int mode,
                       int partOfSpeech, WideString word, const WideString& forms,
                       WideString explanation, WideString example);
  // The first line of the label and forms as mode 1 draws them, as plain text, drawn into a
  // hidden rich edit on owner.
  WideString RenderDictEntryText(std::string_view learnedLanguage, vcl::TWinControl* owner,
                                 int partOfSpeech, const WideString& forms);
  // The word's shape: letters become bullets, separators, punctuation and the "sg"/"sy"
  // placeholders stay. mask has as many characters as text.
  void MakeHintMask(const WideString& text, WideString& mask, bool showFirstLetter) const;
  // Hides every whole-word occurrence of the words in example, ignoring case; true when any was.
  bool MaskWordInExample(WideString& example, const std::vector<WideString>& words) const;
  // The size in pixels of the text on one line in the font at the given size (points).
  static void MeasureText(const WideString& text, const vcl::TFont* font, int size, int& height,
                          int& width);
  static void ClearRichEdit(vcl::TTntRichEdit* edit);

  // ---- XML ----
  // Throws std::invalid_argument for a bracket text that is no number.
  static bool XmlGetValue(const pugi::xml_node& document, std::string_view path, WideString& text);

 private:
  WideString exePath_;
  // The forms of the entry being drawn, and the words hidden in its example.
  std::vector<WideString> wordList_;
  TDateTime lastDate_ = 0;
};
