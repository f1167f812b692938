/*
 * Builds the lesson menu page in code: five pictures with an option under each, a divider line and
 * a forward button. The spots table gives each picture's name, artwork file, option name, bounds
 * and caption; the constructor lays these out and then binds the named fields to them. Clicking a
 * picture toggles its option. The forward button walks Tasks in order and runs the first checked
 * task's Prepare. Only when that returns true does it hide this page and show the matching page,
 * through the main window services or directly when there are none.
 */
#include "client/lessons/pages/Frame4.h"

#include "client/controls/DataModuleZORV.h"
#include "client/controls/MainWindowServices.h"
#include "client/controls/PageFrame.h"
#include "client/controls/PageLayout.h"
#include "client/foundation/Translate.h"
#include "client/lessons/pages/Frame4_2.h"
#include "client/lessons/pages/Frame4_3.h"
#include "client/lessons/pages/Frame4_4.h"
#include "client/lessons/pages/Frame4_5.h"
#include "client/lessons/pages/Frame4_6.h"

TFrame4* Frame4 = nullptr;

using pagelayout::Make;

namespace {

// One picture and the option under it. The option's place and width are derived from the picture's
// bounds, so only the picture's rectangle is stored.
struct TPictureSpot {
  const char* image;
  const char* file;
  const char* radio;
  int left, top, width, height;
  const char* caption;
};

// Two large pictures above, three smaller ones below; each option under its picture.
constexpr TPictureSpot kSpots[5] = {
    {"Image2", "LessonCompose.png", "ZORVColorRadio2", 40, 16, 260, 130, "Lecke összeállítása "},
    {"Image1", "LessonTakeOver.png", "ZORVColorRadio3", 340, 16, 260, 130, "Leckék átvétele másoktól"},
    {"Image3", "LessonModify.png", "ZORVColorRadio4", 24, 190, 180, 110, "Lecke módosítása"},
    {"Image4", "LessonOrder.png", "ZORVColorRadio6", 230, 190, 180, 110, "Leckék átrendezése"},
    {"Image5", "LessonDelete.png", "ZORVColorRadio5", 436, 190, 180, 110, "Lecke törlése"},
};

}  // namespace

TFrame4::TFrame4(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpPageFrame(this, "Frame4");
  vcl::TTntImage* images[5];
  TZORVColorRadio* radios[5];
  // Each option sits 6 pixels under its picture and takes the picture's width. For example, the
  // first spot (top 16, height 130) puts its option at top 152, and the lower row's options land
  // at 306.
  for (int i = 0; i < 5; ++i) {
    const TPictureSpot& s = kSpots[i];
    images[i] = Make<vcl::TTntImage>(this, this, s.image, s.left, s.top, s.width, s.height);
    images[i]->SetCursor(vcl::crHandPoint);
    // Drawn on fuchsia, the transparent colour of the program's artwork.
    images[i]->SetTransparent(true);
    // Transparency is set only when the file loaded and yielded a graphic. Otherwise the image
    // stays empty but still takes clicks.
    if (images[i]->Picture()->LoadFromFile(ProgramImageFile(s.file)) && images[i]->Picture()->Graphic()) {
      images[i]->Picture()->Graphic()->SetTransparentColor(vcl::clFuchsia);
      images[i]->Picture()->Graphic()->SetTransparentMode(vcl::tmFixed);
    }
    radios[i] = Make<TZORVColorRadio>(this, this, s.radio, s.left, s.top + s.height + 6, s.width, 21);
    radios[i]->SetCaption(vcl::Utf8ToWide(s.caption));
    radios[i]->SetBkgndColor(kPageFrameColor);
    if (DataModuleZORV) radios[i]->SetImages(DataModuleZORV->ImageListRadio);
  }
  // kSpots is in screen order, so images[i] and radios[i] pair by index. The upper-left picture
  // becomes Image2 with ZORVColorRadio2, and the click handlers below repeat this pairing by name.
  Image2 = images[0];
  Image1 = images[1];
  Image3 = images[2];
  Image4 = images[3];
  Image5 = images[4];
  ZORVColorRadio2 = radios[0];
  ZORVColorRadio3 = radios[1];
  ZORVColorRadio4 = radios[2];
  ZORVColorRadio6 = radios[3];
  ZORVColorRadio5 = radios[4];
  Image1->OnClick = [this](vcl::TObject* s) { Image1Click(s); };
  Image2->OnClick = [this](vcl::TObject* s) { Image2Click(s); };
  Image3->OnClick = [this](vcl::TObject* s) { Image3Click(s); };
  Image4->OnClick = [this](vcl::TObject* s) { Image4Click(s); };
  Image5->OnClick = [this](vcl::TObject* s) { Image5Click(s); };

  ZORVPanel1 = Make<TZORVPanel>(this, this, "ZORVPanel1", 8, 354, 624, 3);
  ZORVPanel1->SetCaption(WideString());
  ZORVColorButtonNext = Make<TZORVColorButton>(this, this, "ZORVColorButtonNext", 512, 362, 115, 28);
  ZORVColorButtonNext->SetCaption(vcl::Utf8ToWide("Következő >"));
  if (DataModuleZORV) ZORVColorButtonNext->SetImages(DataModuleZORV->ImageListButton);
  ZORVColorButtonNext->OnClick = [this](vcl::TObject* s) { ZORVColorButtonNextClick(s); };

  // Entry i of Tasks opens pages[i] in ZORVColorButtonNextClick, so both must keep the order
  // compose, take over, change, delete, reorder. Compose prepares Frame4_2 in mode 1 with no
  // lesson name and id 0.
  Tasks = {{
      {ZORVColorRadio2, [] { return Frame4_2->Init(1, WideString(), 0); }, "FRAME42#HEADER_NEW", 10042},
      {ZORVColorRadio3, [] { return Frame4_3->Init(); }, "FRAME43#HEADER", 10043},
      {ZORVColorRadio4, [] { return Frame4_4->Init(); }, "FRAME44#HEADER", 10044},
      {ZORVColorRadio5, [] { return Frame4_5->Init(); }, "FRAME45#HEADER", 10045},
      {ZORVColorRadio6, [] { return Frame4_6->Init(); }, "FRAME46#HEADER", 10046},
  }};

  if (Translator) Translator->TranslateFrame(this);
}

// The option is flipped rather than set, so a second click on the same picture clears it again.
void TFrame4::Toggle(TZORVColorRadio* radio) { radio->SetChecked(!radio->Checked()); }

void TFrame4::Image1Click(vcl::TObject*) { Toggle(ZORVColorRadio3); }
void TFrame4::Image2Click(vcl::TObject*) { Toggle(ZORVColorRadio2); }
void TFrame4::Image3Click(vcl::TObject*) { Toggle(ZORVColorRadio4); }
void TFrame4::Image4Click(vcl::TObject*) { Toggle(ZORVColorRadio6); }
void TFrame4::Image5Click(vcl::TObject*) { Toggle(ZORVColorRadio5); }

void TFrame4::ZORVColorButtonNextClick(vcl::TObject*) {
  // The pages are made after this one; their globals are read when the button is pressed.
  vcl::TControl* const pages[5] = {Frame4_2, Frame4_3, Frame4_4, Frame4_5, Frame4_6};
  // The first checked option in Tasks order wins; options after it are not looked at.
  for (size_t i = 0; i < Tasks.size(); ++i) {
    const TTask& task = Tasks[i];
    if (!task.Option->Checked()) continue;
    // An empty or failing Prepare leaves this page shown and ends the search, without trying
    // another option.
    if (!task.Prepare || !task.Prepare()) return;
    vcl::TControl* page = pages[i];
    SetVisible(false);
    if (TMainWindowServices* w = MainWindowServices())
      w->ShowPage(page, task.HeaderKey, task.ActionCode);
    else if (page)
      page->SetVisible(true);
    return;
  }
}
