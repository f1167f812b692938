/*
 * Implements the history lists' shared building blocks: the report list, menu items, the picture
 * strip and the deletion question. Each list frame calls MakeList, AddItem and LoadPictures from
 * its constructor. The deletion templates ask through Confirmed before they touch a store.
 */
#include "client/drills/pages/HistoryList.h"

#include "client/controls/DataModuleZORV.h"
#include "client/drills/pages/HistoryPagesContext.h"
#include "platform/vcl/Pictures.h"

namespace historylist {

vcl::TTntListView* MakeList(vcl::TFrame* frame, vcl::TWinControl* parent, vcl::TImageList* images,
                            vcl::TPopupMenu* menu, std::initializer_list<std::pair<const char*, int>> columns) {
  // The list is owned by the frame but placed in parent, which may be a panel inside the frame.
  auto* view = vcl::New<vcl::TTntListView>(frame);
  view->SetName("TntListView");
  view->SetParent(parent);
  view->SetAlign(vcl::alClient);
  view->SetViewStyle(vcl::vsReport);
  view->SetMultiSelect(true);
  view->SetRowSelect(true);
  view->SetReadOnly(true);
  view->SetGridLines(true);
  // With the headers hidden, the column captions are never shown.
  view->SetShowColumnHeaders(false);
  view->SetSmallImages(images);
  view->SetPopupMenu(menu);
  // Columns are added in the given order, so the sub-item positions follow it.
  for (const auto& [caption, width] : columns) {
    vcl::TListColumn* c = view->AddColumn();
    c->SetCaption(vcl::Utf8ToWide(caption));
    c->SetWidth(width);
  }
  return view;
}

vcl::TTntMenuItem* AddItem(vcl::TFrame* frame, vcl::TPopupMenu* menu, const char* name, const char* caption,
                           std::function<void(vcl::TObject*)> onClick) {
  auto* item = vcl::New<vcl::TTntMenuItem>(frame);
  item->SetName(name);
  item->SetCaption(vcl::Utf8ToWide(caption));
  item->OnClick = std::move(onClick);
  // Appended at the end of the menu, so the order of the calls sets the menu order.
  menu->Items()->Add(item);
  return item;
}

}  // namespace historylist

namespace historylist {

void LoadPictures(vcl::TImageList* list, const char* name) {
  // Each picture is kPictureSize by kPictureSize pixels, and the strip is added as pictures of
  // that size.
  list->SetSize(kPictureSize, kPictureSize);
  vcl::TPicture strip;
  // A missing or unreadable file leaves the list without pictures.
  if (!strip.LoadFromFile(ProgramImageFile((std::string(name) + ".png").c_str()))) return;
  vcl::TBitmap bitmap;
  bitmap.Assign(strip.Graphic());
  // Pixels of kImageKeyColor become transparent.
  list->AddMasked(&bitmap, kImageKeyColor);
}

}  // namespace historylist

namespace historylist {

bool Confirmed(const char* key) {
  const auto& ask = HistoryPagesContext().Question;
  // Asks with button 2, No, as the default; only an answer of 1, Yes, confirms, and without a
  // question function nothing is confirmed.
  return ask && ask(key, 2) == 1;
}

}  // namespace historylist
