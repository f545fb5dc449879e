/*
 * Holds the non-template part of the stack: the growth rule and the raising of errors.
 */
#include "ZeVido/zv_stack.h"

#include <algorithm>

namespace zv {

int GrownListCapacity(int capacity) {
  using zv_stack_detail::kMaxCapacity;
  // Capacity 0 grows to 4, 8 to 12, 64 to 80 and 100 to 125.
  int delta = capacity <= 8 ? 4 : capacity <= 64 ? 16 : capacity / 4;
  if (capacity >= kMaxCapacity) zv_stack_detail::Raise("Invalid ZvStack capacity.");
  // Adding at most the remaining room keeps the result within the limit.
  return capacity + std::min(delta, kMaxCapacity - capacity);
}

}  // namespace zv

namespace zv_stack_detail {

void Raise(const std::string& text) { throw EZvStackError(text); }

void RaiseIndex(int index) { throw EZvStackError("ZvStack index out of bounds (" + std::to_string(index) + ")"); }

}  // namespace zv_stack_detail
