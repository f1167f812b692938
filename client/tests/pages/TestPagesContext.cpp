/*
 * Returns the one shared context, a function-local static built on first call.
 */
#include "client/tests/pages/TestPagesContext.h"

TTestPagesContext& TestPagesContext() {
  static TTestPagesContext context;
  return context;
}
