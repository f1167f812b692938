#pragma once
// The frame every page of the work area starts as: named, 641 x 395 at the top left of the page
// panel, the page colour, Tahoma, hidden until navigation shows it.
#include "platform/vcl/Forms.h"

class TZORVTab;
class TZORVPanel;
namespace vcl {
class TTntLabel;
}

inline constexpr vcl::TColor kPageFrameColor = 14348540;
inline constexpr vcl::TColor kPageTextColor = 3881787;  // grey 59
inline constexpr int kPageFrameWidth = 641, kPageFrameHeight = 395;

void SetUpPageFrame(vcl::TFrame* frame, const char* name);

// The pieces of a page with tabs over sub-pages (history, settings): the tab strip of tabCount tabs
// of 143 pixels, a bold tab caption at left, and the panel the sub-pages fill.
inline constexpr vcl::TColor kSubPagePanelColor = 11391721;
TZORVTab* MakePageTabs(vcl::TFrame* frame, int tabCount);
vcl::TTntLabel* MakeTabLabel(vcl::TFrame* frame, const char* name, int left, const char16_t* caption);
TZORVPanel* MakeSubPagePanel(vcl::TFrame* frame);
