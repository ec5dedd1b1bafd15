// Link waits for tests against the simulated device on a pseudo-terminal.
#pragma once

#include "link/connection.h"

namespace marvolen::testing {

// Long enough for a pty reply under a sanitizer on a busy machine, short enough for the speed
// probing and the failure cases to run quickly.
inline ChannelTimings ShortTimings() {
  ChannelTimings t;
  t.writeMs = 1000;
  t.replyMs = 600;
  t.silenceMs = 200;
  return t;
}

}  // namespace marvolen::testing
