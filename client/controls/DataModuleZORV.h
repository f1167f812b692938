#pragma once
// TDataModuleZORV: the image module, a container of the image lists from which the own controls
// take their pictures (button faces, check and radio marks, arrows, media buttons). It is made
// first of all, before the main window, and lives until the program ends.
//
// The pictures are PNG files in the folder "images" beside the program: one horizontal strip per
// list, named after the list ("ImageListButton.png"), pictures side by side at the list's size.
// Pixels of the key colour (magenta, 0xFF00FF) are the transparent part of masked lists.
#include "platform/vcl/Component.h"
#include "platform/vcl/ImageList.h"

class TDataModuleZORV : public vcl::TDataModule {
  VCL_CLASS(TDataModuleZORV)
 public:
  // Pictures from the program's image folder.
  explicit TDataModuleZORV(vcl::TComponent* AOwner);
  // Pictures from another folder (a missing file leaves its list empty).
  TDataModuleZORV(vcl::TComponent* AOwner, const WideString& imageFolder);
  ~TDataModuleZORV() override;

  vcl::TImageList* ImageListButton;
  vcl::TImageList* ImageListRadio;
  vcl::TImageList* ImageListCheck;
  vcl::TImageList* ImageListCheckDisabled;
  vcl::TImageList* ImageListCheckSpc;
  vcl::TImageList* ImageListCombo;
  vcl::TImageList* ImageListAddWordButton;
  vcl::TImageList* ImageListCopyRightButton;
  vcl::TImageList* ImageListCopyLeftButton;
  vcl::TImageList* ImageListDeleteWordButton;
  vcl::TImageList* ImageListUpButton;
  vcl::TImageList* ImageListDownButton;
  vcl::TImageList* ImageListRetryButton;
  vcl::TImageList* ImageListUpDownButton;
  vcl::TImageList* ImageListPrevMonthButton;
  vcl::TImageList* ImageListNextMonthButton;
  vcl::TImageList* ImageListMediaRecord;
  vcl::TImageList* ImageListMediaPlay;
  vcl::TImageList* ImageListMediaStop;
  vcl::TImageList* ImageListMaxSoundPlay;
  vcl::TImageList* ImageListPlayPause;

 private:
  void Build(const WideString& imageFolder);
};

// The one image module; null before the program made it and after it freed it.
extern TDataModuleZORV* DataModuleZORV;

// The colour that marks the transparent part of the program's pictures.
constexpr vcl::TColor kImageKeyColor = 0xFF00FF;

// One list as the program defines it: its name, how many pictures of which size, the colour laid
// under its transparent part (clNone: none) and whether it is masked by the key colour.
struct TImageListSpec {
  const char* name;
  int count;
  int width;
  int height;
  vcl::TColor bkColor;
  bool masked;
};
extern const TImageListSpec kImageListSpecs[21];

// The program's picture folder ("images" beside the program, with a trailing "/"), and a file in it.
WideString ProgramImageFolder();
WideString ProgramImageFile(const char* name);
