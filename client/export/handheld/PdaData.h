#pragma once
// The handheld learning data: the word list of an export (TPdaWord) and the eight data files the
// handheld program learns from, one per learning mode. Byte layout in docs/formats.md. Written
// field by field through TIOTools; each file once, front to back, with one short seek back per
// record to fill in its index entry.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/vcl/Strings.h"

class TDataTools;
class TFormZORVDrills;
class TIOTools;
class TLessonTools;

struct TPdaWord {
  int32_t ItemNumber = 0;  // position in the list + 1
  int64_t WordId = 0;      // also the name of its voice file on the device
  int64_t DstId = 0;       // key of its explanation and of its handheld voice
  WideString DstText;
  WideString SrcText;      // own-language translations joined with "; "
};

struct TPdaFile {
  const char16_t* LocalName;
  const char16_t* DeviceName;  // appended to the install folder
  int32_t Kind;                // 1: records of 4 fields, 2: records of 9
};

constexpr int kPdaFileCount = 8;
inline constexpr std::array<TPdaFile, kPdaFileCount> kPdaFiles = {{
    {u"zorvpda1.dat", u"\\Szotanulas.zorv", 1},
    {u"zorvpda2.dat", u"\\Gyakorlas_ide_ism.zorv", 2},
    {u"zorvpda3.dat", u"\\Gyakorlas_ism_ide_egysz.zorv", 2},
    {u"zorvpda4.dat", u"\\Gyakorlas_ism_ide_norm.zorv", 1},
    {u"zorvpda5.dat", u"\\Szofelolvasas_egysz.zorv", 2},
    {u"zorvpda6.dat", u"\\Szofelolvasas_norm.zorv", 1},
    {u"zorvpda7.dat", u"\\Betuzes_egysz.zorv", 2},
    {u"zorvpda8.dat", u"\\Betuzes_norm.zorv", 1},
}};
constexpr int32_t kPdaMaxWords = 5000;
constexpr int32_t kPdaSimilarWords = 5;

// Fills words (emptied first): the error words of question instances 1 and 2 when onlyErrors, else
// the rows of the selected lessons in lesson order; words without a learned or an own text are left
// out, and the list stops at kPdaMaxWords. Item numbers follow the list.
void BuildPdaWordList(TFormZORVDrills& drills, TLessonTools* lessons, bool onlyErrors, std::vector<TPdaWord>& words);

// Writes the eight files at paths (in kPdaFiles order). False after a file that cannot be created or
// the first failed write; the files are closed in every case, and the caller deletes them. A failed
// write primitive is reported by io; a failed seek or close (buffered bytes that did not land) gives
// error "ERR#TOOLSIO_WRITE"; a file that cannot be created is not reported.
bool WritePdaDataFiles(std::span<const TPdaWord> words, const std::array<WideString, kPdaFileCount>& paths,
                       TIOTools& io, TFormZORVDrills& drills, TDataTools& data, int32_t userLangId,
                       const std::function<void(int percent)>& setPercent,
                       const std::function<void(const AnsiString& messageKey)>& error);
