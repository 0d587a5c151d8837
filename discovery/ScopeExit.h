// Releases what a discovery step took (a handle, a module, a registry key, a block) when the step
// ends, also when a platform call inside it throws.
#pragma once
#include <utility>

template <typename Release>
class ScopeExit {
 public:
  explicit ScopeExit(Release release) : release_(std::move(release)) {}
  ~ScopeExit() {
    if (armed_) release_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  // What was taken has been handed on: nothing to release.
  void Dismiss() { armed_ = false; }

 private:
  Release release_;
  bool armed_ = true;
};
