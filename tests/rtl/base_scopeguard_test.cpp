// The base's scope guards: clean-up when a scope is left, or only when it is
// left by an exception.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/scopeguard.h"

namespace {

TEST(ScopeGuard, ExitRunsOnEveryWayOutUnlessDismissed) {
  std::string log;
  {
    base::ScopeExit g([&] { log += "a"; });
  }
  try {
    base::ScopeExit g([&] { log += "b"; });
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  {
    base::ScopeExit g([&] { log += "c"; });
    g.Dismiss();
  }
  EXPECT_EQ(log, "ab");
}

TEST(ScopeGuard, FailRunsOnlyWhenAnExceptionLeavesTheScope) {
  std::string log;
  {
    base::ScopeFail g([&] { log += "normal"; });
  }
  EXPECT_EQ(log, "");
  EXPECT_THROW(
      {
        base::ScopeFail g([&] { log += "undo"; });
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(log, "undo");
}

// A scope that ends normally inside a destructor run by another exception's
// unwinding has not failed: its guard stays quiet.
TEST(ScopeGuard, FailIgnoresAnExceptionAlreadyInFlight) {
  std::string log;
  struct Cleanup {
    std::string* log;
    ~Cleanup() {
      base::ScopeFail g([this] { *log += "wrong"; });
      *log += "cleanup";
    }
  };
  try {
    Cleanup c{&log};
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(log, "cleanup");
}

}  // namespace
