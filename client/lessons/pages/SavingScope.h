#pragma once

// Holds a page's save flag for a scope, so that the buttons stay dead while a save waits for the
// gateway, whichever way the save ends.
class SavingScope {
 public:
  explicit SavingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~SavingScope() { flag_ = false; }
  SavingScope(const SavingScope&) = delete;
  SavingScope& operator=(const SavingScope&) = delete;

 private:
  bool& flag_;
};
