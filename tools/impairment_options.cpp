/*
 * Turns the impairment options of the command line into one profile per direction.
 * AddImpairmentOptions registers each name bare and with both prefixes; after the parse,
 * ReadImpairmentOptions walks the same names and hands each value to ApplyImpairment, which writes
 * it into the profile. Bad text is reported by exceptions, so a caller must be ready to catch
 * them. The number and endpoint parsers at the end also serve other options of the programs.
 */
#include "tools/impairment_options.h"

#include <sstream>
#include <stdexcept>
#include <vector>

namespace po = boost::program_options;
using boost::asio::ip::udp;

const char* const kImpairmentUsage = R"(Impairment options apply to both directions; with the prefix "ab-" (A to B) or "ba-" (B to A)
they apply to one, e.g. --ab-loss 0.05 --ba-delay 20.
  --loss P                 independent loss probability
  --burst P,R[,BAD[,GOOD]] Gilbert-Elliott: enter bad P, leave bad R, loss in bad (1) and good (0)
  --duplicate P            probability of a second copy
  --reorder P[,MS]         probability of holding a datagram back by MS (10) milliseconds
  --corrupt P[,bit|byte]   probability of flipping one bit (default) or one byte
  --delay MS               fixed delay
  --rate BITS              link rate in bit/s, suffix k, M or G allowed (0: unlimited)
  --queue BYTES            bytes that may wait for the link (262144)
  --drop RULE              repeatable; RULE is key=value pairs joined by commas:
                           type=T or type=T1-T2 (byte 1), stream=ID (u32 at 8), seq=N (u16 at 12),
                           from=MS, to=MS (window since start), nth=N (first match dropped, 1),
                           count=N (matches dropped from the nth on; all when omitted)
                           e.g. --drop type=0xF8  --drop type=0xF9,nth=3,count=1  --drop seq=7,count=1
)";

namespace {

// The whole text must be a number within the bounds, so "5x" is refused, and so is "nan", which
// fails both comparisons. Errors of stod are swallowed here so that every failure ends in the one
// message below, which names the value.
double ParseDouble(const std::string& text, const char* what, double low, double high) {
  try {
    size_t used = 0;
    double value = std::stod(text, &used);
    if (used == text.size() && value >= low && value <= high) return value;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument(std::string("bad ") + what + ": " + text);
}

double ParseProbability(const std::string& text) { return ParseDouble(text, "probability", 0, 1); }

// Empty parts in the middle are kept, but a trailing separator adds none: "a,,b" gives three
// parts, "a," gives one and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Fractions survive down to the microsecond: "0.5" gives 500.
std::chrono::microseconds Millis(const std::string& text) {
  return std::chrono::microseconds(int64_t(ParseDouble(text, "milliseconds", 0, 1e9) * 1000));
}


// Taken by value because the suffix is cut off before the number is parsed: "1.5M" becomes "1.5"
// with scale 1000000, so 1500000 bits per second.
uint64_t ParseRate(std::string text) {
  uint64_t scale = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': scale = 1000; break;
      case 'm': case 'M': scale = 1000000; break;
      case 'g': case 'G': scale = 1000000000; break;
    }
    if (scale != 1) text.pop_back();
  }
  return uint64_t(ParseDouble(text, "rate", 0, 1e12) * double(scale));
}

// Each pair sets its own field and leaves the others at DropRule's defaults; when a key is
// repeated, the last one wins. Unknown keys are refused, so that a misspelt condition does not
// silently widen the rule.
DropRule ParseDropRule(const std::string& text) {
  DropRule rule;
  for (const std::string& pair : Split(text, ',')) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("bad drop rule: " + text);
    std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "type") {
      // Without a dash the first substr covers the whole value and both ends are equal.
      // "0xF8-0xFA" gives 248 to 250, both included.
      size_t dash = value.find('-');
      uint64_t from = ParseUnsigned(value.substr(0, dash), "type");
      uint64_t to = dash == std::string::npos ? from : ParseUnsigned(value.substr(dash + 1), "type");
      if (from > 0xFF || to > 0xFF || from > to) throw std::invalid_argument("bad type: " + value);
      rule.typeFrom = uint8_t(from);
      rule.typeTo = uint8_t(to);
    } else if (key == "stream") {
      uint64_t id = ParseUnsigned(value, "stream id");
      if (id > 0xFFFFFFFFu) throw std::invalid_argument("bad stream id: " + value);
      rule.streamId = uint32_t(id);
    } else if (key == "seq") {
      uint64_t seq = ParseUnsigned(value, "sequence number");
      // Checked before the cast, which would otherwise turn 70000 into 4464 and drop the wrong
      // datagrams.
      if (seq > 0xFFFF) throw std::invalid_argument("bad sequence number: " + value);
      rule.seqNum = uint16_t(seq);
    } else if (key == "from") {
      rule.from = Millis(value);
    } else if (key == "to") {
      rule.to = Millis(value);
    } else if (key == "nth") {
      rule.first = ParseUnsigned(value, "nth");
      if (rule.first == 0) throw std::invalid_argument("nth counts from 1: " + text);
    } else if (key == "count") {
      rule.count = ParseUnsigned(value, "count");
    } else {
      throw std::invalid_argument("unknown key in drop rule: " + key);
    }
  }
  return rule;
}

// Shared by registration and reading, and matched by name in ApplyImpairment, which ignores a name
// it has no branch for. A new impairment therefore needs an entry here, a branch there and a line
// in the usage text.
const char* kImpairments[] = {"loss", "burst", "duplicate", "reorder", "corrupt", "delay", "rate", "queue", "drop"};

}  // namespace

uint64_t ParseUnsigned(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is octal 8 and "10" is ten. The
    // search for a minus sign is needed because stoull accepts "-1" and wraps it to the largest
    // value.
    unsigned long long value = std::stoull(text, &used, 0);
    if (used == text.size() && text.find('-') == std::string::npos) return value;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument(std::string("bad ") + what + ": " + text);
}

udp::endpoint ParseUdpEndpoint(const std::string& text) {
  // The last colon is the separator, so an IPv6 address keeps its own: "::1:12121" splits into
  // "::1" and 12121. The host must be a numeric address, since make_address looks up no names and
  // throws on one.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("expected HOST:PORT: " + text);
  uint64_t port = ParseUnsigned(text.substr(colon + 1), "port");
  if (port > 65535) throw std::invalid_argument("bad port: " + text);
  return udp::endpoint(boost::asio::ip::make_address(text.substr(0, colon)), uint16_t(port));
}

// Changes the profile in place. Optional parts left out keep what the profile already holds: a
// burst of "0.1,0.5" sets enterBad and leaveBad but not lossBad or lossGood. A drop rule is added
// to the list, while the other names overwrite their fields.
void ApplyImpairment(ImpairmentProfile& p, const std::string& name, const std::string& value) {
  std::vector<std::string> parts = Split(value, ',');
  // Stands in for a missing part with an empty text, which the parsers refuse. An empty value
  // splits into no parts, so reading parts[0] directly would go out of bounds.
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  if (name == "loss") {
    p.loss = ParseProbability(value);
  } else if (name == "burst") {
    if (parts.size() < 2 || parts.size() > 4) throw std::invalid_argument("bad burst: " + value);
    p.enterBad = ParseProbability(parts[0]);
    p.leaveBad = ParseProbability(parts[1]);
    if (parts.size() > 2) p.lossBad = ParseProbability(parts[2]);
    if (parts.size() > 3) p.lossGood = ParseProbability(parts[3]);
  } else if (name == "duplicate") {
    p.duplicate = ParseProbability(value);
  } else if (name == "reorder") {
    p.reorder = ParseProbability(part(0));
    if (parts.size() > 1) p.reorderDelay = Millis(parts[1]);
  } else if (name == "corrupt") {
    p.corrupt = ParseProbability(part(0));
    if (parts.size() > 1) {
      if (parts[1] == "bit") p.corruptMode = CorruptMode::FlipBit;
      else if (parts[1] == "byte") p.corruptMode = CorruptMode::FlipByte;
      else throw std::invalid_argument("bad corrupt mode: " + parts[1]);
    }
  } else if (name == "delay") {
    p.delay = Millis(value);
  } else if (name == "rate") {
    p.rateBitsPerSecond = ParseRate(value);
  } else if (name == "queue") {
    p.queueBytes = ParseUnsigned(value, "queue bytes");
  } else if (name == "drop") {
    p.drops.push_back(ParseDropRule(value));
  }
}

void AddImpairmentOptions(po::options_description& desc) {
  for (const char* name : kImpairments) {
    for (std::string prefix : {"", "ab-", "ba-"})
      desc.add_options()((prefix + name).c_str(), po::value<std::vector<std::string>>()->composing(), "");
  }
}

// The bare name is read before its prefixed forms, so a prefixed value wins whatever the order on
// the command line: --ab-loss 0.05 --loss 0.1 gives 0.05 from A to B and 0.1 from B to A. The
// result tells whether any impairment option was given, even one with the value 0.
bool ReadImpairmentOptions(const po::variables_map& vm, ImpairmentProfile* aToB, ImpairmentProfile* bToA) {
  bool any = false;
  for (const char* name : kImpairments) {
    for (std::string prefix : {"", "ab-", "ba-"}) {
      auto it = vm.find(prefix + name);
      if (it == vm.end()) continue;
      any = true;
      // Repeated values are applied in the order given, so the last one stands, except for drop
      // rules, which add up.
      for (const std::string& value : it->second.as<std::vector<std::string>>()) {
        if (prefix != "ba-") ApplyImpairment(*aToB, name, value);
        if (prefix != "ab-") ApplyImpairment(*bToA, name, value);
      }
    }
  }
  return any;
}
