/*
 * Formats block tags as text and logs which tags hold how many blocks when an allocation has
 * waited long on an empty pool.
 */
#include "common/memblock.h"

#include "support/logfile.h"

std::string TagToString(uint32_t tag) {
  std::string letters;
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 0x00004241 gives "AB", then the zero third byte ends the loop.
    const char c = char((tag >> (8 * i)) & 0xFF);
    if (!c) break;
    letters += c;
  }
  return letters;
}

void ReportPoolExhausted(uint32_t tag, uint32_t count, const std::map<uint32_t, uint32_t>& usage) {
  std::string holders;
  for (const auto& [heldTag, held] : usage) {
    // No space before the first entry, so two holders read like "ABCD=3 EFGH=1".
    if (!holders.empty()) holders += ' ';
    holders += TagToString(heldTag) + "=" + std::to_string(held);
  }
  g_logfile.Format(LOG_LEVEL_BASIC, "Error: block pool of %u blocks is empty; %s waits for a free block (%s)", count,
                   TagToString(tag).c_str(), holders.c_str());
}
