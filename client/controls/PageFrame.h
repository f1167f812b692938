#pragma once
// The frame every page of the work area starts as: named, 641 x 395 at the top left of the page
// panel, the page colour, Tahoma, hidden until navigation shows it.
#include "platform/vcl/Forms.h"

inline constexpr vcl::TColor kPageFrameColor = 14348540;
inline constexpr int kPageFrameWidth = 641, kPageFrameHeight = 395;

void SetUpPageFrame(vcl::TFrame* frame, const char* name);
