// The main window's part of the dictionary page and the lesson-words browser: what the pages
// reach of it, their web-dictionary menus, and the sort cursor over the dictionary's grid header.
#include "client/controls/DataModuleZORV.h"
#include "client/drills/pages/Frame1_0.h"
#include "client/lessons/pages/Frame5.h"
#include "client/lessons/pages/WordListPage.h"
#include "client/shell/FormZORV.h"
#include "platform/vcl/Pictures.h"

void TFormZORV::WireWordPages() {
  TWordPagesContext& c = WordPagesContext();
  c.DataTools = [this] { return DataTools.get(); };
  c.LessonTools = [this] { return LessonTools.get(); };
  c.Drills = [this] { return static_cast<TFormZORVDrills*>(this); };
  c.UserLangId = [this] { return static_cast<int32_t>(UserLangId); };
  c.LearnedLangCode = [this] { return TargetLanguage; };
  c.OwnLangCode = [this] { return SourceLanguage; };
  c.PlayWordSound = [this](const int64_t* ids, int32_t count, int64_t dstId) {
    PlayWordSound(ids, count, false, dstId);
  };
  c.ShowWordPicture = [this](vcl::TImage* image, int64_t wordId) { ShowWordPicture(image, wordId); };
  c.OpenFreeDictionary = [this](const WideString& word) { OpenFreeDictionary(word); };
  c.OpenLongmanDictionary = [this](const WideString& word) { OpenLongmanDictionary(word); };
  c.Busy = [this](bool busy) { SetBusy(busy); };
}

void TFormZORV::ClearWordPagesContext() { WordPagesContext() = TWordPagesContext{}; }

void TFormZORV::ShowWebDictionaryMenus() {
  const bool english = TargetLanguage == "ENG";
  if (Frame5) Frame5->EnableWebMenu(english);
  if (Frame1_0) Frame1_0->EnableWebMenu(english);
}

void TFormZORV::LoadSortCursor() {
  // Drawn on fuchsia, the transparent colour of the program's artwork; the tip of the arrow is the
  // hot spot.
  vcl::TPngImage png;
  if (!png.LoadFromFile(ProgramImageFile("crSort.png"))) return;
  vcl::TBitmap shape;
  shape.Assign(&png);
  shape.SetTransparentColor(vcl::clFuchsia);
  shape.SetTransparentMode(vcl::tmFixed);
  shape.SetTransparent(true);
  vcl::Screen->SetCustomCursor(TWordListPage::crSort, &shape, kSortCursorHotX, kSortCursorHotY);
}
