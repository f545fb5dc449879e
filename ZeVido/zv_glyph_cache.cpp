/*
 * Keeps one process-wide cache in g_cache, made on demand. A glyph that goes must call ReturnList
 * before FreeIfEmpty, as the cache is destroyed only once its last list has been removed.
 */
#include "ZeVido/zv_glyph_cache.h"

#include <memory>

namespace zv {

namespace {

std::unique_ptr<TZvGlyphCache> g_cache;

}  // namespace

// Makes m_lists the owner of its lists, so ReturnList needs no delete of its own.
TZvGlyphCache::TZvGlyphCache() { m_lists.FreeOnDelete = true; }

TZvGlyphList* TZvGlyphCache::GetList(int width, int height) {
  for (int i = m_lists.Count() - 1; i >= 0; --i) {
    auto* list = static_cast<TZvGlyphList*>(m_lists.Get(i));
    if (list->Width() == width && list->Height() == height) return list;
  }
  auto* list = new TZvGlyphList(width, height);
  m_lists.Add(list);
  return list;
}

void TZvGlyphCache::ReturnList(TZvGlyphList* list) {
  if (list && list->UsedCount() == 0) m_lists.Remove(list);
}

TZvGlyphCache* TZvGlyphCache::Instance() { return g_cache.get(); }

TZvGlyphCache& TZvGlyphCache::Create() {
  if (!g_cache) g_cache = std::make_unique<TZvGlyphCache>();
  return *g_cache;
}

void TZvGlyphCache::FreeIfEmpty() {
  if (g_cache && g_cache->Empty()) g_cache.reset();
}

}  // namespace zv
