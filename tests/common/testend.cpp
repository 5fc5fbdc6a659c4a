/*
 * Keeps one list of registered clean-ups and runs them in registration order.
 */
#include "tests/common/testend.h"

#include <vector>

namespace dctest {
namespace {

// A function-local static is built on first use, so other files' static initializers can safely
// register into it.
std::vector<std::function<void()>>& Cleanups() {
  static std::vector<std::function<void()>> list;
  return list;
}

}  // namespace

void AtEachTestEnd(std::function<void()> Cleanup) { Cleanups().push_back(std::move(Cleanup)); }

void RunTestEndCleanups() {
  for (auto& c : Cleanups()) c();
}

}  // namespace dctest
