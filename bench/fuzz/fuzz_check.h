#pragma once
// The checks of the pipeline's fuzz targets, on top of the checks every target has.

#include "bench/fuzz/fuzz_input.h"
#include "common/data_filters.h"

#include <initializer_list>

// After a run has shut its branches down: every block is back in its pool and every counted
// object created since `objectsBefore` is gone.
#define FUZZ_CHECK_ALL_RETURNED(objectsBefore, ...)                              \
  do {                                                                           \
    for (const DataPoolRef* pool : std::initializer_list<const DataPoolRef*>{__VA_ARGS__}) \
      FUZZ_CHECK((*pool)->GetFreeCount() == (*pool)->GetCount());                \
    FUZZ_CHECK(RefCountBase::ObjectsCount() == (objectsBefore));                 \
  } while (0)
