#include "client/conversation/RichSmileTools.h"

#include "client/controls/DataModuleZORV.h"
#include "platform/vcl/Pictures.h"

namespace {

// Put at the caret while tokens turn into pictures, so that the caret can be found again.
constexpr char16_t kCaretMarker = u'\u25E6';

// Position of the (index+1)-th marker in the edit, or -1.
int NthCaretMarker(const vcl::TCustomRichEdit* edit, int index) {
  const WideString marker(1, kCaretMarker);
  int at = -1;
  for (int i = 0; i <= index; ++i) {
    at = edit->FindText(marker, at + 1, edit->GetTextLen(), vcl::TSearchTypes{vcl::stMatchCase});
    if (at < 0) return -1;
  }
  return at;
}

// How many markers lie before position end.
int CaretMarkersBefore(const vcl::TCustomRichEdit* edit, int end) {
  int count = 0;
  for (int at = NthCaretMarker(edit, 0); at >= 0 && at < end; at = NthCaretMarker(edit, count)) ++count;
  return count;
}

}  // namespace

vcl::TImageList* MakeSmileyImages(vcl::TComponent* owner, const AnsiString& name, vcl::TColor background,
                                  const WideString& imageFolder) {
  auto* list = new vcl::TImageList(owner);
  list->SetName(name);
  list->SetSize(kSmileySize, kSmileySize);
  list->SetBkColor(background);
  WideString folder = imageFolder;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  vcl::TPicture strip;
  if (!strip.LoadFromFile(folder + u"ImageListSmiley.png")) return list;
  vcl::TBitmap bitmap;
  bitmap.Assign(strip.Graphic());
  list->AddMasked(&bitmap, kImageKeyColor);
  while (list->Count() > kSmileyCount) list->Delete(list->Count() - 1);
  return list;
}

void CImageDataObject::HoldBitmap(const vcl::TBitmap& bitmap) {
  bitmap_.Assign(&bitmap);
  held_ = !bitmap_.Empty();
}

bool CImageDataObject::CreateStaticObject(vcl::TCustomRichEdit* edit, int token) const {
  if (!held_ || !edit) return false;
  edit->InsertPicture(&bitmap_, token);
  return true;
}

TRichSmileTools::TRichSmileTools(vcl::TCustomRichEdit* edit, vcl::TCustomImageList* images)
    : Edit(edit), Images(images) {}

WideString TRichSmileTools::Token(int n) { return u":::" + vcl::IntToWide(n) + u":::"; }

void TRichSmileTools::InsertSmiley(int n) {
  if (n < 0 || n >= Images->Count()) return;
  vcl::TBitmap bitmap;
  if (!Images->GetBitmap(n, &bitmap)) return;
  CImageDataObject picture;
  picture.HoldBitmap(bitmap);
  picture.CreateStaticObject(Edit, n);
}

WideString TRichSmileTools::PicturesToTokens() const { return Edit->TextWithTokens(&TRichSmileTools::Token); }

void TRichSmileTools::EditToTokens() { Edit->SetText(PicturesToTokens()); }

void TRichSmileTools::TokensToPictures() {
  if (Edit->Text().find(u":::") == WideString::npos) return;
  const int selLength = Edit->SelLength();
  // A marker the user typed before the caret must not be taken for ours.
  const int markersBefore = CaretMarkersBefore(Edit, Edit->SelStart());
  Edit->SetSelLength(0);
  Edit->SetSelText(WideString(1, kCaretMarker));
  // Positions in the edit count a line break as one character.
  WideString plain = Edit->Text();
  for (size_t at = 0; (at = plain.find(u"\r\n", at)) != WideString::npos; ++at) plain.erase(at, 1);
  const std::vector<TSmileyToken> tokens = FindSmileyTokens(plain, Images->Count());
  // From the last one back, so that the positions of those before it stay.
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    Edit->SetSelStart(static_cast<int>(token->Start));
    Edit->SetSelLength(static_cast<int>(token->End - token->Start));
    InsertSmiley(token->Index);  // without a picture to put there the token stays
  }
  const int marker = NthCaretMarker(Edit, markersBefore);
  if (marker < 0) return;
  Edit->SetSelStart(marker);
  Edit->SetSelLength(1);
  Edit->SetSelText(WideString());
  Edit->SetSelLength(selLength);
}
