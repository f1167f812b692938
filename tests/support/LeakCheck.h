#pragma once
// Loading libzorvscp.so reorders the exit handlers, so that Qt's own statics are already gone when
// the leak check runs at exit and its screens look lost. A test program that loads it calls this
// once at namespace scope: the check then runs when all its tests are done, while everything still
// meant to live is reachable. Without AddressSanitizer it does nothing (false).
namespace testsupport {

bool CheckLeaksAfterAllTests();

}  // namespace testsupport
