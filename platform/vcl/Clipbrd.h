#pragma once
// The clipboard, for Unicode text.
#include "platform/vcl/Component.h"

namespace vcl {

class TClipboard : public TPersistent {
  VCL_CLASS(TClipboard)
 public:
  WideString AsText() const;
  void SetAsText(const WideString& t);
  bool HasText() const;
  void Clear();
};

// The one clipboard object.
TClipboard* Clipboard();

}  // namespace vcl
