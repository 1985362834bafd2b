// Growing a standard container or string without an exception: where the
// memory for it cannot be had, the growth fails with ENOMEM (op kNone), so
// the caller can take the failure path that fits the moment. Nothing here
// throws.
#ifndef PLATFORM_TRY_GROW_H_
#define PLATFORM_TRY_GROW_H_

#include <cerrno>
#include <cstddef>
#include <new>
#include <utility>

#include "platform/status.h"

namespace platform {

// Runs `grow`, which may only fail by running out of memory (a container's
// or string's growth, a `new` of a value whose constructor throws nothing
// else). What it leaves on failure is what the operation it runs promises.
template <typename Grow>
Status TryGrow(Grow&& grow) noexcept {
  try {
    std::forward<Grow>(grow)();
    return Status();
  } catch (const std::bad_alloc&) {
    return Status::SystemError(FsOp::kNone, ENOMEM);
  }
}

// c->push_back(value) (moved in). Requires a container whose push_back
// gives the strong guarantee (std::vector of values that move without
// throwing, std::string): on failure *c is as it was.
template <typename Container, typename Value>
Status TryPushBack(Container* c, Value&& value) {
  return TryGrow([&] { c->push_back(std::forward<Value>(value)); });
}

// c->reserve(n); on failure *c is as it was.
template <typename Container>
Status TryReserve(Container* c, size_t n) {
  return TryGrow([&] { c->reserve(n); });
}

// c->assign(args...). On failure *c may have lost its contents.
template <typename Container, typename... Args>
Status TryAssign(Container* c, Args&&... args) {
  return TryGrow([&] { c->assign(std::forward<Args>(args)...); });
}

}  // namespace platform

#endif  // PLATFORM_TRY_GROW_H_
