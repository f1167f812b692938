/*
 * Under AddressSanitizer, registers a gtest environment whose TearDown runs LeakSanitizer's check
 * once all tests have finished. Without it, only returns false.
 */
#include "support/LeakCheck.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
namespace {
class LeakCheckAfterTests : public ::testing::Environment {
 public:
  void TearDown() override { __lsan_do_leak_check(); }
};
}  // namespace
#endif

bool CheckLeaksAfterAllTests() {
#if defined(__SANITIZE_ADDRESS__)
  // The static's initializer runs once, so later calls return true without adding a second
  // environment. gtest takes ownership of the object created with new.
  static const bool added = (::testing::AddGlobalTestEnvironment(new LeakCheckAfterTests), true);
  return added;
#else
  return false;
#endif
}

}  // namespace testsupport
