#pragma once
// Clean-up that runs when a scope is left: ScopeExit always, ScopeFail only
// when the scope is left by an exception (the `catch (...) { undo; throw; }`
// of a step that must not leave half its work behind).
//
//   int fd = open(...);
//   base::ScopeFail closeOnError([&] { close(fd); });
#include <exception>
#include <utility>

namespace base {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (armed_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  // The clean-up is no longer wanted.
  void Dismiss() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

template <class F>
class ScopeFail {
 public:
  explicit ScopeFail(F f) : f_(std::move(f)), uncaught_(std::uncaught_exceptions()) {}
  ~ScopeFail() {
    if (std::uncaught_exceptions() > uncaught_) f_();
  }
  ScopeFail(const ScopeFail&) = delete;
  ScopeFail& operator=(const ScopeFail&) = delete;

 private:
  F f_;
  int uncaught_;
};

}  // namespace base
