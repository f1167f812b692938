#pragma once

namespace vcl {

// Sets a flag for a scope and gives it back its value on every way out: a page's "saving" flag
// that keeps its buttons dead while a save waits, or a control's own changes held apart from the
// learner's input.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = was_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool was_;
};

}  // namespace vcl
