// Growing a standard container or string without an exception: where the
// memory for it cannot be had, the container is left as it was and the call
// returns false, so the caller can take the failure path that fits the
// moment.
#ifndef VELMORAN_SORT_TRY_GROW_H_
#define VELMORAN_SORT_TRY_GROW_H_

#include <cstddef>
#include <new>
#include <utility>

namespace velmoran {

// c->push_back(value) (moved in). Requires a container whose push_back
// gives the strong guarantee (std::vector of values that move without
// throwing, std::string).
template <typename Container, typename Value>
bool TryPushBack(Container* c, Value&& value) {
  try {
    c->push_back(std::forward<Value>(value));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// c->reserve(n).
template <typename Container>
bool TryReserve(Container* c, size_t n) {
  try {
    c->reserve(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// c->assign(args...). On failure *c may have lost its contents.
template <typename Container, typename... Args>
bool TryAssign(Container* c, Args&&... args) {
  try {
    c->assign(std::forward<Args>(args)...);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace velmoran

#endif  // VELMORAN_SORT_TRY_GROW_H_
