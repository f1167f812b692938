#pragma once
// Text types of the program: byte strings in the system code page (Windows-1250)
// and wide strings in UTF-16. Every conversion between them lives here.
#include <string>
#include <string_view>

using AnsiString = std::string;      // Windows-1250 bytes
using WideString = std::u16string;   // UTF-16 code units
using UnicodeString = WideString;

namespace vcl {

// Windows-1250 <-> UTF-16. Characters outside the code page become '?'.
WideString AnsiToWide(std::string_view ansi);
AnsiString WideToAnsi(std::u16string_view wide);

// UTF-8 <-> UTF-16, for Qt, the file system and the console. Invalid UTF-8 becomes U+FFFD.
WideString Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

// Shortcuts through UTF-16.
std::string AnsiToUtf8(std::string_view ansi);
AnsiString Utf8ToAnsi(std::string_view utf8);

// ASCII-only case mapping and trimming used by the program's own helpers.
AnsiString UpperCaseAscii(std::string_view s);
AnsiString LowerCaseAscii(std::string_view s);
// Letter case of Windows-1250 text (Hungarian accented letters included).
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);
WideString WideUpperCase(std::u16string_view s);
WideString WideLowerCase(std::u16string_view s);

// The user locale's comparison ignoring case (the platform's WideCompareText): Hungarian order,
// so accented vowels sort with their base letters and "cs", "gy", "sz", "zs"... are letters of
// their own. Negative, 0 or positive. Case alone never orders; accents do only when all else ties.
int WideCompareText(std::u16string_view a, std::u16string_view b);
// A key of that order: two keys compare byte for byte as WideCompareText compares their texts
// (for sorting many texts without collating each pair anew).
std::string WideCompareKey(std::u16string_view s);

AnsiString Trim(std::string_view s);
WideString Trim(std::u16string_view s);

AnsiString IntToStr(long long v);
WideString IntToWide(long long v);
// Whole text must be a decimal number (optional sign, surrounding blanks allowed).
bool TryStrToInt(std::string_view s, long long& out);
long long StrToIntDef(std::string_view s, long long def);

}  // namespace vcl
