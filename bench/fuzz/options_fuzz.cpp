// The configuration loader takes a file that people and the front-end write by hand: whatever
// the bytes, it must either load or refuse with OptionsError, never crash or throw anything else.

#include "quorvel/options.h"
#include "quorvel/port_mapping_entry.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Under AddressSanitizer the process grows by a few kB per run for a long while: each run builds
// and frees about half a megabyte of option descriptions, and the sanitizer's quarantine (256 MB
// by default) keeps freed memory out of reuse. Nothing is leaked: with ASAN_OPTIONS
// quarantine_size_mb=0, or in a build without sanitizers, the size stays flat over 20,000 runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh object each time: the process-wide one must not carry one input into the next.
  QuorvelMainOptions options;
  options.SetConfigFile("/etc/quorvel/quorvel.ini");
  try {
    options.ParseConfigText(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const OptionsError&) {
    return 0;
  }
  // What the client does next with a loaded file.
  (void)options.LogFile.GetPath();
  (void)options.DataDumpFilesPrefix.GetDir();
  for (const auto& [listen, target] : options.PortMapping.map) {
    try {
      (void)PortMappingEntry::Parse(listen, target);
    } catch (const OptionsError&) {
    }
  }
  return 0;
}
