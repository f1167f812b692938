/*
 * Builds the two draft panels of the conversation page with shared sizing, colour and font. Both
 * panels place their two disabled buttons along the bottom edge. Frame_Topic1 also puts a
 * vertically scrolling text box above its buttons. Each constructor runs the translation only
 * after all of its controls exist, so the translation can reach them.
 */
#include "client/conversation/pages/FrameTopic.h"

#include "client/controls/PageFrame.h"
#include "client/controls/ZORVColorButton.h"
#include "client/foundation/Translate.h"

TFrame_Topic1* Frame_Topic1 = nullptr;
TFrame_Topic2* Frame_Topic2 = nullptr;

namespace {

constexpr int kTopicWidth = 246, kTopicHeight = 186;

void SetUpTopicFrame(vcl::TFrame* frame, const char* name) {
  frame->SetName(name);
  frame->SetBounds(0, 0, kTopicWidth, kTopicHeight);
  frame->SetColor(kSubPagePanelColor);
  frame->Font()->SetName("Tahoma");
  frame->Font()->SetHeight(-11);
  frame->SetVisible(false);
}

// A disabled draft button; the drafts have no function.
TZORVColorButton* TopicButton(vcl::TFrame* frame, const char* name, const char16_t* caption, int left) {
  auto* b = vcl::New<TZORVColorButton>(frame);
  b->SetName(name);
  b->SetParent(frame);
  // The buttons' top is 186 − 29 = 157, so a 25-pixel button ends 4 pixels above the bottom. The
  // right button starts at 246 − 120 = 126.
  b->SetBounds(left, kTopicHeight - 29, 120, 25);
  b->SetCaption(caption);
  StyleColorButton(b, kSubPagePanelColor, -11);
  b->SetEnabled(false);
  return b;
}

}  // namespace

TFrame_Topic1::TFrame_Topic1(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpTopicFrame(this, "Frame_Topic1");
  TntRichEditTopic = vcl::New<vcl::TTntRichEdit>(this);
  TntRichEditTopic->SetName("TntRichEditTopic");
  TntRichEditTopic->SetParent(this);
  // The text box is 152 pixels tall, which leaves a 5-pixel gap above the buttons at 157.
  TntRichEditTopic->SetBounds(0, 0, kTopicWidth, 152);
  TntRichEditTopic->SetBorderStyle(vcl::bsNone);
  TntRichEditTopic->SetScrollBars(vcl::ssVertical);
  ZORVColorButtonNext = TopicButton(this, "ZORVColorButtonNext", u"Vázlat archiválása", 0);
  ZORVColorButton3 = TopicButton(this, "ZORVColorButton3", u"Vázlat átküldése", kTopicWidth - 120);
  if (Translator) Translator->TranslateFrame(this);
}

TFrame_Topic2::TFrame_Topic2(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetUpTopicFrame(this, "Frame_Topic2");
  ZORVColorButtonNext = TopicButton(this, "ZORVColorButtonNext", u"Vázlat megnyitása", 0);
  ZORVColorButton3 = TopicButton(this, "ZORVColorButton3", u"Vázlat törlése", kTopicWidth - 120);
  if (Translator) Translator->TranslateFrame(this);
}
