#include "common/zlib_allocator.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include <sys/mman.h>

namespace {
// zfree is given no size: the mapped blocks and their sizes are kept here. Streams are made and
// ended on any thread (a connection is released wherever its last reference goes).
struct Mapped {
  std::mutex mutex;
  std::unordered_map<void*, size_t> sizes;
  size_t bytes = 0;
};

Mapped& Registry() {
  static Mapped* mapped = new Mapped;  // outlives every stream, static destructors included
  return *mapped;
}

voidpf Allocate(voidpf, uInt items, uInt size) {
  const size_t bytes = size_t(items) * size;
  if (bytes < ZlibAllocator::kMappedMinBytes) return std::malloc(bytes ? bytes : 1);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Z_NULL;
  Mapped& mapped = Registry();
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

size_t ZlibAllocator::MappedBytes() {
  Mapped& mapped = Registry();
  std::lock_guard<std::mutex> lock(mapped.mutex);
  return mapped.bytes;
}
