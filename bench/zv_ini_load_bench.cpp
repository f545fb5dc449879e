// The settings store's memory while it reads a text file: every allocation of the process is
// counted (operator new and delete replaced here), and each row reports the most memory the load
// held at once beyond the file's own bytes, and what the store keeps once loaded, both as
// multiples of the file's size:
// - BM_IniLoad/0: short section lines, one key each ("[k0000001]");
// - BM_IniLoad/1: short values in sections of 100 ("v000001=12");
// - BM_IniLoad/2: section lines of 8-level paths, each a new key under a shared one.
// The second argument is the file's size in MB.
//
//   build/release/bench/qv_zv_ini_load_bench [--benchmark_filter=...]
//
// Budget: the load's peak at most 6 times the file for rows 0 and 1.

#include "ZeVido/zv_ini_file.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* Allocate(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const size_t live = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

std::string File(int kind, size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  char line[96];
  for (int i = 0; out.size() < bytes; ++i) {
    switch (kind) {
      case 0:
        std::snprintf(line, sizeof line, "[k%07d]\r\n", i);
        break;
      case 1:
        if (i % 100 == 0)
          std::snprintf(line, sizeof line, "\r\n[s%05d]\r\nv%06d=12\r\n", i / 100, i);
        else
          std::snprintf(line, sizeof line, "v%06d=12\r\n", i);
        break;
      default:
        std::snprintf(line, sizeof line, "[a\\b\\c\\d\\e\\f\\g\\h%07d]\r\n", i);
        break;
    }
    out += line;
  }
  return out;
}

void BM_IniLoad(benchmark::State& state) {
  const std::string file = File(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)) << 20);
  double peak = 0, kept = 0;
  for (auto _ : state) {
    TZvIniFile ini;
    const size_t before = g_live.load();
    g_peak.store(before);
    ini.LoadFromText(file);
    peak = static_cast<double>(g_peak.load() - before);
    kept = static_cast<double>(g_live.load() - before);
  }
  state.counters["file_MB"] = static_cast<double>(file.size()) / (1 << 20);
  state.counters["peak_x_file"] = peak / static_cast<double>(file.size());
  state.counters["kept_x_file"] = kept / static_cast<double>(file.size());
}
BENCHMARK(BM_IniLoad)
    ->ArgsProduct({{0, 1, 2}, {8}})
    ->Args({0, 55})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

BENCHMARK_MAIN();
