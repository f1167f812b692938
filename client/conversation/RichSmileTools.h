#pragma once
// TRichSmileTools: smileys in one rich edit (the write box, the live chat or the chat archive).
// Smileys travel and are stored as tokens ":::" + index + ":::"; only rich edits show them, as
// pictures of an image list whose index is the token's number. Each picture in the edit keeps
// its index, so reading the edit back needs no table of picture data.
#include "client/conversation/SmileyTokens.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ImageList.h"

// The smileys' image lists: the write box's on white, the chat pages' on the chat colour.
constexpr int kSmileySize = 18;
constexpr vcl::TColor kChatBackground = 14348540;  // 252, 241, 218

// An image list named name with the smileys of "ImageListSmiley.png" in imageFolder laid on
// background (empty when the file is missing).
vcl::TImageList* MakeSmileyImages(vcl::TComponent* owner, const AnsiString& name, vcl::TColor background,
                                  const WideString& imageFolder);

// One picture on its way into a rich edit: a copy of the bitmap, put in at the edit's selection
// as a picture that stands for a token.
class CImageDataObject {
 public:
  void HoldBitmap(const vcl::TBitmap& bitmap);
  // False when no picture is held.
  bool CreateStaticObject(vcl::TCustomRichEdit* edit, int token) const;

 private:
  vcl::TBitmap bitmap_;
  bool held_ = false;
};

class TRichSmileTools {
 public:
  TRichSmileTools(vcl::TCustomRichEdit* edit, vcl::TCustomImageList* images);

  // Replaces the selection by smiley n; nothing for an index the image list lacks.
  void InsertSmiley(int n);
  // The edit's plain text (lines joined by CR LF) with every smiley as its token.
  WideString PicturesToTokens() const;
  // Replaces the edit's content by PicturesToTokens.
  void EditToTokens();
  // Replaces every token of a smiley the image list holds by its picture, the tokens read as
  // FindSmileyTokens reads them; the caret and the selection's length stay.
  void TokensToPictures();

  static WideString Token(int n);

  vcl::TCustomRichEdit* Edit;
  vcl::TCustomImageList* Images;
};
