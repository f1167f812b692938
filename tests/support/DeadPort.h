#pragma once
// A loopback port with nobody listening: the port the kernel just handed out and took back.
#include "support/LoopbackListener.h"

namespace testsupport {

inline int DeadPort() { return LoopbackListener().port(); }

}  // namespace testsupport
