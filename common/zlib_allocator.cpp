#include "common/zlib_allocator.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {
// zfree is given no size: the mapped blocks and their sizes are kept here. Streams are made and
// ended on any thread (a connection is released wherever its last reference goes).
struct Mapped {
  std::mutex mutex;
  std::unordered_map<void*, size_t> sizes;
  size_t bytes = 0;
  // Regions let go of lately, kept for the next state of their size: a fresh mapping costs a
  // page fault per page, and under many short streams states come and go hundreds of times a
  // second. At most ZlibAllocator::kSpareBytes are kept.
  std::vector<std::pair<void*, size_t>> spare;
  size_t spareBytes = 0;
};

Mapped& Registry() {
  static Mapped* mapped = new Mapped;  // outlives every stream, static destructors included
  return *mapped;
}

voidpf Allocate(voidpf, uInt items, uInt size) {
  const size_t bytes = size_t(items) * size;
  if (bytes < ZlibAllocator::kMappedMinBytes) return std::malloc(bytes ? bytes : 1);
  Mapped& mapped = Registry();
  void* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(mapped.mutex);
    for (size_t i = mapped.spare.size(); i-- > 0;) {
      if (mapped.spare[i].second != bytes) continue;
      p = mapped.spare[i].first;
      mapped.spare.erase(mapped.spare.begin() + std::ptrdiff_t(i));
      mapped.spareBytes -= bytes;
      break;
    }
  }
  if (!p) {
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return Z_NULL;
  }
  try {
    std::lock_guard<std::mutex> lock(mapped.mutex);
    mapped.sizes.emplace(p, bytes);
    mapped.bytes += bytes;
  } catch (const std::bad_alloc&) {
    ::munmap(p, bytes);
    return Z_NULL;
  }
  return p;
}

void Free(voidpf, voidpf address) {
  if (!address) return;
  Mapped& mapped = Registry();
  size_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(mapped.mutex);
    auto it = mapped.sizes.find(address);
    if (it != mapped.sizes.end()) {
      bytes = it->second;
      mapped.bytes -= bytes;
      mapped.sizes.erase(it);
      if (mapped.spareBytes + bytes <= ZlibAllocator::kSpareBytes) {
        try {
          mapped.spare.emplace_back(address, bytes);
          mapped.spareBytes += bytes;
          return;
        } catch (const std::bad_alloc&) {
          // unmapped below
        }
      }
    }
  }
  if (bytes)
    ::munmap(address, bytes);
  else
    std::free(address);
}
}  // namespace

void ZlibAllocator::Install(z_stream& stream) {
  stream.zalloc = Allocate;
  stream.zfree = Free;
  stream.opaque = Z_NULL;
}

size_t ZlibAllocator::SpareBytes() {
  Mapped& mapped = Registry();
  std::lock_guard<std::mutex> lock(mapped.mutex);
  return mapped.spareBytes;
}

size_t ZlibAllocator::MappedBytes() {
  Mapped& mapped = Registry();
  std::lock_guard<std::mutex> lock(mapped.mutex);
  return mapped.bytes;
}
