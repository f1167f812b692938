#pragma once
// The root of the framework's objects, so that events can name their sender.
#include <functional>

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event with only its sender; handlers are often called with a null sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace vcl
