#pragma once
// TTranslate: every text the user sees, in the user's language. It looks up message keys
// ("ERR#DISKFREESPACE") in the language files and gives captions and hints to the controls of a
// window or page.
//
// The language files are INI files beside the program, one per three-letter code ("HUN.ini"), read
// once in the cached mode of TIniFileZORV: section "RC" holds the message keys, one section per
// window or page class (its class name without the leading "T") holds "<Name>->Caption" and
// "<Name>->Hint" of its controls. Values are UTF-8. "ENG.ini" is the fallback of every lookup.
//
// The window part (TranslateComponent, TranslateFrame, TranslateForm) is in target
// client_foundation_ui, over the window framework; the rest needs no window system.
//
// The one instance is the global Translator, made when the program starts and freed at its end.
// Lookups (Translate, GetCaption, GetHint) may run on any thread, also while SetLanguage replaces
// the current file on the user-interface thread; everything else runs on the user-interface thread.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "client/foundation/IniFileZORV.h"
#include "client/foundation/Tools.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/Strings.h"

namespace vcl {
class TComponent;
class TCustomFrame;
class TCustomForm;
}  // namespace vcl

class TTranslate {
 public:
  // Finds the language folder beside the running program.
  TTranslate();
  // The same for the program file at programPath.
  explicit TTranslate(const WideString& programPath);
  ~TTranslate();
  TTranslate(const TTranslate&) = delete;
  TTranslate& operator=(const TTranslate&) = delete;

  // The code of the user's locale ("HUN" for Hungarian); "ENG" for any language without a file of
  // its own in the catalogue.
  AnsiString DefaultLanguage();
  // Appends one line per language file of the folder, in the order the folder lists them:
  // the catalogue entry ("HUN - Hungarian") or, for an unknown code, the code upper-cased.
  void ListLanguages(vcl::TWideStrings& list);
  // Makes the file of code current; false (and nothing changed) when there is no such file.
  bool SetLanguage(const AnsiString& code);
  AnsiString GetLanguage();
  // Font given to controls translated from now on; always true.
  bool SetFont(const AnsiString& name, int charset);

  // The text of a message key: the current language's, else the English one, else the key.
  WideString Translate(const AnsiString& key);
  // A control's caption and hint in a window's or page's section: the current language's, else
  // the English one, else the control's name.
  WideString GetCaption(const AnsiString& section, const AnsiString& name);
  WideString GetHint(const AnsiString& section, const AnsiString& name);

  // Gives one component its caption, hint and font by its exact class name (not its ancestry);
  // components of other classes are left alone.
  void TranslateComponent(vcl::TComponent* component, const AnsiString& section);
  // Translates every component the frame or form owns, in the section named after its class
  // without the first letter ("TFrame81" gives "Frame81"); false, and nothing touched, while no
  // language is current. Run again after a change of language or font.
  bool TranslateFrame(vcl::TCustomFrame* frame);
  bool TranslateForm(vcl::TCustomForm* form);

  // Read by the pages that format text themselves (the conversation page's input).
  AnsiString FontName = "Tahoma";
  uint8_t Charset = 1;  // the default character set

 private:
  void Construct(const WideString& programPath);
  WideString Lookup(const AnsiString& section, const AnsiString& key, const AnsiString& englishDefault,
                    bool emptyEnglishIsKey);

  WideString LanguageFolder;  // with its trailing "/"
  std::shared_ptr<TIniFileZORV> CurrentFile;  // a lookup keeps the file it started with
  std::unique_ptr<TIniFileZORV> FallbackFile;
  AnsiString CurrentCode;
  std::vector<WideString> Catalogue;
  TTools Tools;
  std::shared_mutex mu_;  // guards CurrentFile and CurrentCode
};

// The one translator; null before the program made it and after it freed it.
extern TTranslate* Translator;

// The text of a key through the one translator; without it the key itself, as for a key that no
// language file has.
WideString TranslateKey(const AnsiString& key);
