/*
 * Builds the image module's lists from the spec table. The one-argument constructor uses the
 * program's image folder. Build makes one list owned by the module per spec, names and sizes it,
 * stores it in the matching field, then fills it from a PNG strip named after the list. The table
 * here and the field array in Build are walked by the same index, so they must keep the same order
 * and the same count of 21.
 */
#include "client/controls/DataModuleZORV.h"

#include "client/controls/PageFrame.h"
#include "platform/vcl/Pictures.h"
#include "platform/win/Folders.h"

using namespace vcl;

TDataModuleZORV* DataModuleZORV = nullptr;

namespace {
// TColor packs blue in the high byte and red in the low one: 121·65536 + 183·256 + 219 = 7976923.
constexpr TColor kSand = 7976923;    // red 219, green 183, blue 121
}  // namespace

// Entry i is stored in field i of the array in Build, so reordering one without the other puts
// lists in the wrong fields.
const TImageListSpec kImageListSpecs[21] = {
    {"ImageListButton", 3, 120, 24, kSand, true},
    {"ImageListRadio", 4, 17, 17, clNone, false},
    {"ImageListCheck", 4, 16, 16, clNone, false},
    {"ImageListCheckDisabled", 2, 16, 16, clNone, false},
    {"ImageListCheckSpc", 4, 16, 16, clNone, false},
    {"ImageListCombo", 3, 25, 21, clNone, true},
    {"ImageListAddWordButton", 3, 25, 21, kSand, true},
    {"ImageListCopyRightButton", 3, 25, 16, kSand, true},
    {"ImageListCopyLeftButton", 3, 25, 16, kSand, true},
    {"ImageListDeleteWordButton", 3, 25, 16, kSand, true},
    {"ImageListUpButton", 3, 25, 16, kSand, true},
    {"ImageListDownButton", 3, 25, 16, kSand, true},
    {"ImageListRetryButton", 3, 25, 16, kSand, true},
    {"ImageListUpDownButton", 3, 25, 25, kPageFrameColor, true},
    {"ImageListPrevMonthButton", 3, 41, 18, kSand, true},
    {"ImageListNextMonthButton", 3, 41, 18, kSand, true},
    {"ImageListMediaRecord", 3, 25, 21, kPageFrameColor, true},
    {"ImageListMediaPlay", 3, 25, 21, kPageFrameColor, true},
    {"ImageListMediaStop", 3, 25, 21, kPageFrameColor, true},
    {"ImageListMaxSoundPlay", 6, 21, 5, kPageFrameColor, true},
    {"ImageListPlayPause", 2, 15, 15, kPageFrameColor, true},
};

WideString ProgramImageFolder() {
  std::string folder = win::ProgramFolder().string();
  // A slash is added only when missing, so "/app" and "/app/" both give "/app/images/", and an
  // empty folder gives "/images/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return Utf8ToWide(folder + "images/");
}

WideString ProgramImageFile(const char* name) { return ProgramImageFolder() + Utf8ToWide(name); }

TDataModuleZORV::TDataModuleZORV(TComponent* AOwner) : TDataModuleZORV(AOwner, ProgramImageFolder()) {}

TDataModuleZORV::TDataModuleZORV(TComponent* AOwner, const WideString& imageFolder) : TDataModule(AOwner) {
  Build(imageFolder);
}

TDataModuleZORV::~TDataModuleZORV() = default;

void TDataModuleZORV::Build(const WideString& imageFolder) {
  TImageList** lists[21] = {
      &ImageListButton,        &ImageListRadio,           &ImageListCheck,          &ImageListCheckDisabled,
      &ImageListCheckSpc,      &ImageListCombo,           &ImageListAddWordButton,  &ImageListCopyRightButton,
      &ImageListCopyLeftButton, &ImageListDeleteWordButton, &ImageListUpButton,       &ImageListDownButton,
      &ImageListRetryButton,   &ImageListUpDownButton,    &ImageListPrevMonthButton, &ImageListNextMonthButton,
      &ImageListMediaRecord,   &ImageListMediaPlay,       &ImageListMediaStop,      &ImageListMaxSoundPlay,
      &ImageListPlayPause};
  WideString folder = imageFolder;
  // An empty folder stays empty, so each file is then named bare and looked up as a relative path.
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  for (int i = 0; i < 21; ++i) {
    const TImageListSpec& spec = kImageListSpecs[i];
    // The list is created and stored before its file is read, so a missing picture leaves an empty
    // list, never a null field.
    auto* list = new TImageList(this);
    list->SetName(spec.name);
    list->SetSize(spec.width, spec.height);
    list->SetBkColor(spec.bkColor);
    *lists[i] = list;
    TPicture strip;
    // A file that fails to load skips the rest for this list: it keeps its name, size and colour
    // but has no pictures.
    if (!strip.LoadFromFile(folder + Utf8ToWide(spec.name) + u".png")) continue;
    TBitmap bitmap;
    bitmap.Assign(strip.Graphic());
    // Masked lists treat kImageKeyColor pixels as transparent; the others are added with no mask.
    if (spec.masked)
      list->AddMasked(&bitmap, kImageKeyColor);
    else
      list->Add(&bitmap, nullptr);
    // A strip with more pictures than the list defines keeps only the defined ones.
    while (list->Count() > spec.count) list->Delete(list->Count() - 1);
  }
}
