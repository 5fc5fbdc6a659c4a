#pragma once
// Clean-up that runs after every test, whatever the test did: test helpers
// register it (e.g. the delayed actions a test queued and did not wait for).
#include <functional>

namespace dctest {

void AtEachTestEnd(std::function<void()> Cleanup);
// Runs the registered clean-ups (the test main calls it after each test).
void RunTestEndCleanups();

}  // namespace dctest
