#pragma once
// The preset dictionaries that prime the zlib stream of each direction of a proxied stream.
//
// Entry 0 holds three complete GET requests for a site's root path as three common desktop
// browsers send them; entry 1 holds word lists of HTTP text (methods, header names, dates, media
// types, browser tokens) followed by the whole of entry 0, so the most frequent text sits at the
// end of the window where zlib finds it at the shortest distance.
//
// A compressed stream names its dictionary by id (the Adler-32 of the text), never by index, so
// a decompressor accepts either entry whatever its own side was configured with. Both ends must
// hold the same texts for the same ids.

#include <cstdint>

struct PresetDictionary {
  const char* text;  // null in the terminating entry
  uint32_t length;   // 0 until ComprDecompr::InitDictionaries fills it
  uint32_t id;       // the text's Adler-32; 0 until filled
};

// The table, ending with an entry whose text is null. Filled once at start, read-only after.
constexpr int kPresetDictionaryCount = 2;
extern PresetDictionary g_presetDictionaries[kPresetDictionaryCount + 1];
