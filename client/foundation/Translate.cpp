/*
 * Serves interface strings from per-language INI files, with English as the fallback. Construction
 * picks the language folder from the program's name, opens ENG.ini as the fallback and selects the
 * language of the user's locale. Lookup reads the English text first and lets a non-empty entry of
 * the current language override it; Translate, GetCaption and GetHint are its forms for plain
 * keys, captions and hints. The current file is swapped under a reader-writer lock and held by
 * shared pointer, so a lookup keeps the file it started with. TranslateKey goes through the global
 * Translator when one is set.
 */
#include "client/foundation/Translate.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "client/foundation/FileSystem.h"

TTranslate* Translator = nullptr;

// Without a Translator the key itself is returned, converted from ANSI.
WideString TranslateKey(const AnsiString& key) {
  return Translator ? Translator->Translate(key) : vcl::AnsiToWide(key);
}

namespace {

// Display lines for ListLanguages: a three-letter code that matches an INI file name, then the
// language's English name.
constexpr const char16_t* kCatalogue[] = {
    u"ARA - Arabic",   u"CHI - Chinese",         u"CZE - Czech",      u"ENG - British English",
    u"ENU - American English", u"FRA - French",   u"GER - German",     u"GRE - Greek",
    u"HIN - Hindi",    u"HUN - Hungarian",       u"ITA - Italian",    u"JPN - Japanese",
    u"KOR - Korean",   u"POL - Polish",          u"POR - Portuguese", u"ROM - Romanian",
    u"RUS - Russian",  u"SPA - Spanish",         u"SVE - Swedish",    u"VIE - Vietnamese",
};

// The platform's primary language numbers of the languages the program has a code for.
struct PrimaryLanguage {
  int id;
  const char* code;
};
constexpr PrimaryLanguage kLanguageCodes[] = {
    {1, "ARA"},  {4, "CHI"},  {5, "CZE"},  {7, "GER"},  {8, "GRE"},  {10, "SPA"},
    {12, "FRA"}, {14, "HUN"}, {16, "ITA"}, {17, "JPN"}, {18, "KOR"}, {21, "POL"},
    {22, "POR"}, {24, "ROM"}, {25, "RUS"}, {29, "SVE"}, {42, "VIE"}, {57, "HIN"},
};

// The user's locale as the platform numbers its primary languages, from the POSIX locale
// ("hu_HU.UTF-8" gives 14). English (9) when no language is set or it has no number here.
int UserPrimaryLanguage() {
  struct Iso {
    const char* iso;
    int id;
  };
  static constexpr Iso kIso[] = {
      {"ar", 1},  {"zh", 4},  {"cs", 5},  {"de", 7},  {"el", 8},  {"en", 9},  {"es", 10},
      {"fr", 12}, {"hu", 14}, {"it", 16}, {"ja", 17}, {"ko", 18}, {"pl", 21}, {"pt", 22},
      {"ro", 24}, {"ru", 25}, {"sv", 29}, {"vi", 42}, {"hi", 57},
  };
  const char* locale = nullptr;
  // The first non-empty of LC_ALL, LC_MESSAGES and LANG wins. Its language is the part before any
  // "_", "." or "@".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  if (!locale) return 9;
  std::string_view lang(locale);
  lang = lang.substr(0, lang.find_first_of("_.@"));
  for (const Iso& i : kIso)
    if (lang == i.iso) return i.id;
  return 9;
}

bool IsRegularFile(const WideString& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(foundation::ToFsPath(path), ec);
}

}  // namespace

TTranslate::TTranslate() { Construct(Tools.GetExePath()); }

TTranslate::TTranslate(const WideString& programPath) { Construct(programPath); }

TTranslate::~TTranslate() = default;

void TTranslate::Construct(const WideString& programPath) {
  for (const char16_t* entry : kCatalogue) Catalogue.emplace_back(entry);

  // The language files lie beside the program; a program of another name looks in the current folder.
  const WideString programFolder = TTools::ExtractFilePath(programPath);
  const WideString programName = vcl::WideLowerCase(TTools::ExtractFileName(programPath));
  LanguageFolder = u"./";
  if (programName == u"zordic" || programName == u"zordic.exe") LanguageFolder = programFolder + u"LNGDIC/";
  if (programName == u"zorv" || programName == u"zorv.exe") LanguageFolder = programFolder + u"LNG/";

  FallbackFile = std::make_unique<TIniFileZORV>(LanguageFolder + u"ENG.ini", true);
  // CurrentCode is cleared so that SetLanguage's early return for an unchanged code cannot skip
  // loading the file. If the locale's file is missing, no current file is set and lookups give
  // English alone.
  CurrentCode.clear();
  SetLanguage(DefaultLanguage());
  FontName = "Tahoma";
  Charset = 1;
}

AnsiString TTranslate::DefaultLanguage() {
  // Only the low ten bits are compared. English and languages missing from the table give "ENG".
  const int primary = UserPrimaryLanguage() & 0x3FF;
  for (const PrimaryLanguage& l : kLanguageCodes)
    if (l.id == primary) return l.code;
  return "ENG";
}

// Adds one line per regular ".ini" file in the language folder, in directory order. Each line is
// the catalogue line whose code matches the upper-cased file name, or the bare code when none
// does; "hun.ini" lists "HUN - Hungarian". A folder that cannot be read adds nothing.
void TTranslate::ListLanguages(vcl::TWideStrings& list) {
  std::error_code ec;
  std::filesystem::directory_iterator it(foundation::ToFsPath(LanguageFolder), ec);
  if (ec) return;
  for (const auto& entry : it) {
    const WideString fileName = foundation::FromFsPath(entry.path().filename().string());
    if (fileName.size() <= 4 || fileName.compare(fileName.size() - 4, 4, u".ini") != 0) continue;
    if (!entry.is_regular_file(ec)) continue;
    const WideString code = vcl::WideUpperCase(fileName.substr(0, fileName.size() - 4));
    WideString line = code;
    for (const WideString& c : Catalogue) {
      if (c.compare(0, 3, code) == 0) {
        line = c;
        break;
      }
    }
    list.Add(line);
  }
}

// Returns true at once for the current code. It returns false, leaving the language unchanged,
// when the code's file is missing.
bool TTranslate::SetLanguage(const AnsiString& code) {
  {
    std::shared_lock lock(mu_);
    if (code == CurrentCode) return true;
  }
  const WideString path = LanguageFolder + vcl::AnsiToWide(code) + u".ini";
  if (!IsRegularFile(path)) return false;
  // Read before the swap, so lookups on other threads never wait for the disk.
  auto file = std::make_shared<TIniFileZORV>(path, true);
  std::unique_lock lock(mu_);
  CurrentCode = code;
  CurrentFile = std::move(file);
  return true;
}

AnsiString TTranslate::GetLanguage() {
  std::shared_lock lock(mu_);
  return CurrentCode;
}

bool TTranslate::SetFont(const AnsiString& name, int charset) {
  FontName = name;
  Charset = static_cast<uint8_t>(charset);
  return true;
}

WideString TTranslate::Lookup(const AnsiString& section, const AnsiString& key, const AnsiString& englishDefault,
                              bool emptyEnglishIsKey) {
  // The English text comes from the fallback file, with englishDefault as its default. When
  // emptyEnglishIsKey is set, an empty English text falls back to the key. A non-empty entry in
  // the current language replaces it, and both are read as UTF-8.
  AnsiString text = englishDefault;
  if (FallbackFile) text = FallbackFile->ReadString(section, key, englishDefault);
  if (emptyEnglishIsKey && text.empty()) text = key;
  std::shared_ptr<TIniFileZORV> current;
  {
    std::shared_lock lock(mu_);
    // The shared pointer is copied under the lock and read after the lock is released, so a
    // concurrent SetLanguage cannot free the file during the read.
    current = CurrentFile;
  }
  if (current) {
    const AnsiString own = current->ReadString(section, key, "");
    if (!own.empty()) return vcl::Utf8ToWide(own);
  }
  return vcl::Utf8ToWide(text);
}

// Plain keys live in section "RC" and default to themselves.
WideString TTranslate::Translate(const AnsiString& key) { return Lookup("RC", key, key, true); }

WideString TTranslate::GetCaption(const AnsiString& section, const AnsiString& name) {
  // Captions use the key "name->Caption" in the given section and default to the control's name.
  return Lookup(section, name + "->Caption", name, false);
}

WideString TTranslate::GetHint(const AnsiString& section, const AnsiString& name) {
  return Lookup(section, name + "->Hint", name, false);
}
