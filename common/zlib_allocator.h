#pragma once
// The memory zlib's streams take, given back to the system as soon as a stream lets go of it.
//
// A deflate state at the stream format's window and memory level holds four buffers of 64 KB;
// from the heap, the pages of a state freed while others live stay with the process, so a stream
// that lets go of its idle state would save nothing. Requests of kMappedMinBytes and more are
// mapped pages of their own and unmapped when freed, except for the last kSpareBytes of them,
// which the next requests of their sizes take again; smaller ones come from the heap.

#include <zlib.h>

#include <cstddef>

class ZlibAllocator {
 public:
  static constexpr size_t kMappedMinBytes = 32 * 1024;
  // About a dozen deflate states at level 9.
  static constexpr size_t kSpareBytes = 4 * 1024 * 1024;

  // Makes `stream` (before its init) take its memory here.
  static void Install(z_stream& stream);
  // Mapped bytes in use now, all streams together, and kept for reuse.
  static size_t MappedBytes();
  static size_t SpareBytes();
};
