/*
 * Turns an ini file into the typed fields of the global Options object. The constructor registers
 * the keys with the addresses of their fields and then writes the defaults, so the object is
 * usable before a file is read. LoadMainOptions derives the file's path from argv[0];
 * ParseConfigFile reads it and ParseConfigText converts all registered values before it writes a
 * field. Numbers and booleans go through checked_value, while the entries of map sections are
 * filed separately at the end. SetConfigFile must come before ParseConfigFile, which opens the
 * path recorded there.
 */
#include "quorvel/options.h"

#include "common/loss_service_messages.h"
#include "platform/program_path.h"

#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>
#include <type_traits>

namespace po = boost::program_options;

// The map option's parsed value is the raw "listen=target" text; map_type_value::notify files it
// into the map. Found by argument-dependent lookup from typed_value<OptMapBase>.
void validate(boost::any& store, const std::vector<std::string>& tokens, OptMapBase*, int) {
  // Throws multiple_occurrences when the store already holds a value, so the single-key form of a
  // map can appear once per file; several entries need the section form.
  po::validators::check_first_occurrence(store);
  store = boost::any(tokens.empty() ? std::string() : tokens.front());
}

namespace boostadd {

// A map-valued option: every "key=value" text handed to notify becomes target[key] = value.
template <class T, class charT>
class map_type_value : public po::typed_value<T, charT> {
 public:
  // The base class gets no field to write to, because the stored value is a string and not a T;
  // the target is kept here for notify.
  explicit map_type_value(T* target) : po::typed_value<T, charT>(nullptr), m_target(target) {}
  ~map_type_value() override = default;

  // Replaces the base version, which would cast the stored value to T. A text without '=' adds
  // nothing and raises no error.
  void notify(const boost::any& valueStore) const override {
    const std::string* text = boost::any_cast<std::string>(&valueStore);
    if (!text) return;
    // The first '=' splits, so the value may itself contain one: "a=b=c" gives target["a"] =
    // "b=c".
    const auto eq = text->find('=');
    if (eq == std::string::npos) return;
    (*m_target)[text->substr(0, eq)] = text->substr(eq + 1);
  }

 private:
  T* m_target;
};

// A number or boolean option that converts strictly and knows its own key, so that every
// refusal names the key. The stock conversion would turn "-1" into 4294967295 for an unsigned
// key and accept an empty value.
template <class T>
class checked_value : public po::typed_value<T, char> {
 public:
  checked_value(T* field, std::string key, T lo, T hi)
      : po::typed_value<T, char>(field), m_key(std::move(key)), m_lo(lo), m_hi(hi) {}

  // Runs while the values are being stored, before notify writes to a field, so a refusal here
  // leaves the fields as they were.
  void xparse(boost::any& valueStore, const std::vector<std::string>& tokens) const override {
    po::validators::check_first_occurrence(valueStore);
    const std::string text = tokens.empty() ? std::string() : tokens.front();
    if (text.empty()) throw OptionsError("in option '" + m_key + "': no value given");
    // The stored value must have exactly type T, since the base class's notify casts it back to T
    // before copying it into the field.
    valueStore = boost::any(Convert(text));
  }

 private:
  // Accepts plain decimal digits, with a leading '-' for signed types only; blanks, '+' and
  // hexadecimal are refused. Leading zeros are harmless: "007" gives 7.
  T Convert(const std::string& text) const {
    if constexpr (std::is_same_v<T, bool>) {
      // Only a copy is lowered, so that the error message can quote the text as it was written.
      std::string lower = text;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (lower == "true" || lower == "yes" || lower == "on" || lower == "1") return true;
      if (lower == "false" || lower == "no" || lower == "off" || lower == "0") return false;
      throw OptionsError("in option '" + m_key + "': '" + text + "' doesn't look like a bool value.");
    } else {
      // For an unsigned T the '-' is not skipped and then fails the digit test below, which is how
      // "-1" is refused.
      const bool negative = std::is_signed_v<T> && text[0] == '-';
      const size_t start = negative ? 1 : 0;
      // A lone "-" has no digits and would otherwise be read as 0.
      if (start == text.size()) Invalid(text);
      // Accumulate the magnitude in 64 bits; any 32-bit value and its sign fit, and more than
      // ten digits (leading zeros aside) can only overflow.
      uint64_t magnitude = 0;
      for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') Invalid(text);
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit keeps the magnitude at 2^32 or less before the next
        // multiplication, so the 64-bit sum cannot wrap however long the text is. 4294967296
        // itself passes here and is caught by the limits of T below.
        if (magnitude > (uint64_t{1} << 32)) Invalid(text);
      }
      // The sign is applied in 64 bits so that the lowest int32_t works: "-2147483648" has a
      // magnitude one above the int32_t maximum.
      const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          value > static_cast<int64_t>(std::numeric_limits<T>::max()))
        Invalid(text);
      // Separate from the type's limits so that the message can show the permitted range: "100"
      // for Options.OutUdpPacketMaxSize is a valid number but is outside 265..65507.
      if (value < static_cast<int64_t>(m_lo) || value > static_cast<int64_t>(m_hi))
        throw OptionsError("in option '" + m_key + "': value '" + text + "' is outside the allowed range " +
                           std::to_string(m_lo) + ".." + std::to_string(m_hi));
      return static_cast<T>(value);
    }
  }

  [[noreturn]] void Invalid(const std::string& text) const {
    throw OptionsError("in option '" + m_key + "': invalid option value '" + text + "'");
  }

  std::string m_key;
  T m_lo;
  T m_hi;
};

}  // namespace boostadd

namespace {

constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";

// Datagram sizes: a combined datagram of a header (8 bytes) and one item (2 + 255 bytes) must
// fit in a block, and no UDP datagram over IPv4 is longer than 65507 bytes.
constexpr uint32_t kMinDatagramSize = 8 + 2 + 255;
constexpr uint32_t kMaxDatagramSize = 65507;
// With room for no kept packet, the first packet of every stream would fail the loss handler.
constexpr uint32_t kMinKeepBuffer = 1;
// Ports are kept in 32-bit fields, so this bound is what holds them to 16 bits.
constexpr uint32_t kMaxPort = 65535;

}  // namespace

// ---------------------------------------------------------------------------------------------
// OptPath

std::string OptPath::GetPath() const {
  // An empty value stays empty instead of becoming the base directory, so "not configured" remains
  // recognisable. An absolute value replaces the base directory in the join: "/usr/sbin/squid"
  // comes back unchanged.
  if (value.empty() || !owner) return value;
  return (std::filesystem::path(owner->GetBaseDir()) / value).string();
}

std::string OptPath::GetDir() const {
  return std::filesystem::path(GetPath()).parent_path().string();
}

// ---------------------------------------------------------------------------------------------
// OptionsBase

OptionsBase::OptionsBase() = default;
OptionsBase::~OptionsBase() = default;

// Only records the path and its directory; nothing is opened. A path without a directory part
// leaves the base directory empty.
void OptionsBase::SetConfigFile(const std::string& path) {
  const std::filesystem::path p(path);
  m_configFile = p.native();
  m_baseDir = p.parent_path().native();
}

// Returns false when there is no readable file, with the fields untouched. A file that is read but
// refused throws OptionsError instead, so false never means bad content.
bool OptionsBase::ParseConfigFile() {
  std::ifstream in(m_configFile, std::ios::binary);
  if (!in.is_open()) return false;
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A read error (a directory opens but cannot be read) counts as a missing file.
    return false;
  }
  if (in.bad()) return false;
  ParseConfigText(std::move(text));
  return true;
}

void OptionsBase::ParseConfigText(std::string text) {
  // The mark would otherwise become part of the first line and spoil its section header or key.
  // The -1 leaves out the literal's closing zero byte.
  if (text.compare(0, sizeof(kUtf8Bom) - 1, kUtf8Bom) == 0) text.erase(0, sizeof(kUtf8Bom) - 1);
  std::istringstream in(std::move(text));

  // Declared outside the try block because the loop over map entries needs it after the store.
  po::parsed_options parsed(&m_description);
  try {
    // The true admits unregistered keys, without which the entries of a map section would be
    // errors. Other unknown keys are admitted as well and have no effect.
    parsed = po::parse_config_file(in, m_description, true);
    // A fresh store each time: the variables map would otherwise skip keys it was given before.
    m_variables.clear();
    // Converts each registered value through its option's xparse and adds the default of a key the
    // file lacks. A second parse therefore resets keys missing from the new file instead of
    // keeping their earlier values.
    po::store(parsed, m_variables);
  } catch (const po::invalid_config_file_syntax& e) {
    throw OptionsError("unrecognized line in '" + e.tokens() + "'");
  } catch (const po::multiple_occurrences&) {
    // This handler must stand before the one for po::error, its base class, which would otherwise
    // take the exception.
    throw OptionsError("multiple_occurrences");
  } catch (const po::error& e) {
    throw OptionsError(e.what());
  }

  // Nothing is written to the fields before this point, so a refused file changes nothing.
  for (auto& [name, map] : m_maps) map->map.clear();
  // Copies values and defaults into the fields. The maps were emptied just before, so entries of
  // an earlier file do not survive and a single-key map entry is filed into an empty map.
  po::notify(m_variables);

  // Entries of a map section arrive as unregistered "Section.key" options.
  for (const po::option& o : parsed.options) {
    if (!o.unregistered) continue;
    const auto dot = o.string_key.find('.');
    if (dot == std::string::npos) continue;
    const auto it = m_maps.find(o.string_key.substr(0, dot));
    if (it == m_maps.end()) continue;
    const std::string value = o.value.empty() ? std::string() : o.value.front();
    // A key repeated within the section is not refused; the later line wins, also over an entry
    // that notify filed.
    it->second->map[o.string_key.substr(dot + 1)] = value;
  }
}

// Storing an empty parse result makes the library supply each registered default, and notify then
// writes them to the fields. Maps have no default and keep their content.
void OptionsBase::ApplyDefaults() {
  m_variables.clear();
  po::store(po::parsed_options(&m_description), m_variables);
  po::notify(m_variables);
}

// The description takes ownership of the value object and keeps the field's address, so the field
// must stay in place as long as the description is used. The default does not pass through xparse,
// so the caller must pick one within lo..hi.
void OptionsBase::AddU32(const char* key, uint32_t& field, uint32_t def, uint32_t lo, uint32_t hi) {
  auto* v = new boostadd::checked_value<uint32_t>(&field, key, lo, hi);
  v->default_value(def);
  m_description.add_options()(key, v);
}

void OptionsBase::AddI32(const char* key, int32_t& field, int32_t def) {
  auto* v = new boostadd::checked_value<int32_t>(&field, key, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max());
  v->default_value(def);
  m_description.add_options()(key, v);
}

void OptionsBase::AddBool(const char* key, bool& field, bool def) {
  auto* v = new boostadd::checked_value<bool>(&field, key, false, true);
  // The second argument is the default's display text; without it the library would show 1 or 0.
  v->default_value(def, def ? "true" : "false");
  m_description.add_options()(key, v);
}

void OptionsBase::AddText(const char* key, std::string& field, const char* def) {
  // An empty value is a valid text: it means "not configured".
  m_description.add_options()(key, po::value<std::string>(&field)->default_value(def));
}

void OptionsBase::AddPath(const char* key, OptPath& field, const char* def) {
  // The path's owner is set here, and the option writes the raw text to field.value. GetPath joins
  // the two on each call, so a base directory set after construction still takes effect.
  field.owner = this;
  m_description.add_options()(key, po::value<std::string>(&field.value)->default_value(def));
}

// Registers two ways in: m_maps serves entries of a [key] section, and the option serves a single
// line whose value is "listen=target".
void OptionsBase::AddMap(const char* key, OptMap& field) {
  field.owner = this;
  m_maps[key] = &field;
  m_description.add_options()(key, new boostadd::map_type_value<OptMapBase, char>(&field.map));
}

// ---------------------------------------------------------------------------------------------
// QuorvelMainOptions

QuorvelMainOptions::QuorvelMainOptions() {
  AddU32("Options.ThreadsCount", ThreadsCount, 20);
  AddU32("Options.OutUdpPacketMaxSize", OutUdpPacketMaxSize, 1400, kMinDatagramSize, kMaxDatagramSize);
  AddU32("Options.InUdpPacketMaxSize", InUdpPacketMaxSize, 1600, kMinDatagramSize, kMaxDatagramSize);
  AddU32("Options.OutUdpPacketsMaxCount", OutUdpPacketsMaxCount, 2000);
  AddU32("Options.InUdpPacketsMaxCount", InUdpPacketsMaxCount, 2000);
  AddU32("Options.OutputBitrateLimit", OutputBitrateLimit, 50000);
  AddU32("Options.OutputBlockExtraLength", OutputBlockExtraLength, 0);
  AddU32("Options.BitrateMeterDurationMs", BitrateMeterDurationMs, 1000);
  AddU32("Options.BitrateMeterDiscreteMs", BitrateMeterDiscreteMs, 10);
  AddU32("Options.BitrateMeterAllowedBurstPackets", BitrateMeterAllowedBurstPackets, 5);
  AddI32("Options.CompressionLevel", CompressionLevel, 9);
  AddI32("Options.CompressionDictionary", CompressionDictionary, 1);
  AddU32("Options.LossHandlerBufferDurationMs", LossHandlerBufferDurationMs, 2000);
  AddU32("Options.LossHandlerKeepBufferMin", LossHandlerKeepBufferMin, 20);
  // The upper bound ties the number of kept packets to the sequence window of the loss messages.
  AddU32("Options.LossHandlerKeepBufferMax", LossHandlerKeepBufferMax, 100, kMinKeepBuffer, kMaxSeqWindow);
  AddU32("Options.LossHandlerRecvAckMaxCount", LossHandlerRecvAckMaxCount, 30);
  AddU32("Options.LossHandlerRecvAckMaxTimeMs", LossHandlerRecvAckMaxTimeMs, 1000);
  AddU32("Options.LossHandlerRecvWaitMaxTimeMs", LossHandlerRecvWaitMaxTimeMs, 60000);
  AddU32("Options.LossHandlerLossReqDelayTimeMs", LossHandlerLossReqDelayTimeMs, 100);
  AddU32("Options.LossHandlerLossReqRepeatTimeMs", LossHandlerLossReqRepeatTimeMs, 500);
  AddBool("Options.EnablePacketJoin", EnablePacketJoin, true);
  AddU32("Options.MaxJoinDurationMs", MaxJoinDurationMs, 300);
  AddU32("Options.TCPReceiveBufferSize", TCPReceiveBufferSize, 65536);
  AddU32("Options.TCPSendBufferSize", TCPSendBufferSize, 65536);
  AddU32("Options.UDPReceiveBufferSize", UDPReceiveBufferSize, 65536);
  AddU32("Options.UDPSendBufferSize", UDPSendBufferSize, 65536);
  AddU32("Options.LoginTimeoutMs", LoginTimeoutMs, 15000);
  AddU32("Options.ResponseTimeoutMs", ResponseTimeoutMs, 5000);
  AddU32("Options.ConnectionTimeoutMs", ConnectionTimeoutMs, 60000);
  AddU32("Options.ErrorTimeoutMs", ErrorTimeoutMs, 60000);
  AddU32("Options.IdleTimeoutMs", IdleTimeoutMs, 120000);
  AddU32("Options.FlushTimeoutMs", FlushTimeoutMs, 300);
  AddU32("Options.StreamDataTimeoutMs", StreamDataTimeoutMs, 20000);
  AddU32("Options.NonHTTPStreamDataTimeoutMs", NonHTTPStreamDataTimeoutMs, 120000);
  AddU32("Options.ProtocolHandlerBufferSize", ProtocolHandlerBufferSize, 10);
  AddText("Options.Login", Login, "user");
  AddText("Options.Password", Password, "735");
  AddText("Options.LocalProxyAddr", LocalProxyAddr, "0.0.0.0");
  AddU32("Options.LocalProxyPort", LocalProxyPort, 3128, 0, kMaxPort);
  AddText("Options.LocalClientAddr", LocalClientAddr, "0.0.0.0");
  AddU32("Options.LocalClientPort", LocalClientPort, 0, 0, kMaxPort);
  AddText("Options.RemoteServerAddr", RemoteServerAddr, "127.0.0.1");
  AddU32("Options.RemoteServerPort", RemoteServerPort, 12121, 0, kMaxPort);
  AddBool("Options.EnableLocalProxy", EnableLocalProxy, true);
  AddPath("Options.LocalProxyExe", LocalProxyExe, "/usr/sbin/squid");
  AddPath("Options.LocalProxyCfg", LocalProxyCfg, "squid/etc/squid.conf");
  AddPath("Options.LocalProxyCfgTemplate", LocalProxyCfgTemplate, "squid/etc/squid.conf.template");
  AddPath("Options.LocalProxyPIDFile", LocalProxyPIDFile, "squid/var/logs/squid.pid");
  AddPath("Options.LocalProxyInitTest", LocalProxyInitTest, "squid/var/cache/00");
  AddText("Options.LocalQuorvelAddr", LocalQuorvelAddr, "127.0.0.1");
  AddU32("Options.LocalQuorvelPort", LocalQuorvelPort, 22111, 0, kMaxPort);
  AddText("Options.LocalCacheAddr", LocalCacheAddr, "127.0.0.1");
  // The proxy's two sides need different ports: browsers connect to 22110 here, and the proxy
  // passes requests on to 22111, the LocalQuorvel port.
  AddU32("Options.LocalCachePort", LocalCachePort, 22110, 0, kMaxPort);
  // Must name the file that LocalProxyCfg resolves to. That one starts from the configuration
  // file's directory and %QUORVEL_DIR% from the program's; the two agree because the ini file is
  // looked for beside the program. Change both defaults together.
  AddText("Options.LocalProxyRunParam", LocalProxyRunParam, "-N -n %LOCAL_PROXY_NAME% -f %QUORVEL_DIR%/squid/etc/squid.conf");
  AddText("Options.LocalProxyInitParam", LocalProxyInitParam, "-N -n %LOCAL_PROXY_NAME% -f %QUORVEL_DIR%/squid/etc/squid.conf -z");
  AddText("Options.LocalProxyKillParam", LocalProxyKillParam, "");
  AddBool("Options.EnableTcpTerminal", EnableTcpTerminal, false);
  AddText("Options.TcpTerminalListenAddress", TcpTerminalListenAddress, "127.0.0.1");
  AddU32("Options.TcpTerminalListenPort", TcpTerminalListenPort, 12123, 0, kMaxPort);
  AddPath("Options.LogFile", LogFile, "quorvel.log");
  AddBool("Options.EnableDataDump", EnableDataDump, false);
  AddPath("Options.DataDumpFilesPrefix", DataDumpFilesPrefix, "quorveldump-");
  AddBool("Options.DataDumpDeleteOnSuccess", DataDumpDeleteOnSuccess, true);
  AddBool("Options.LogStreamStatistics", LogStreamStatistics, true);
  AddBool("Options.LogRotation", LogRotation, true);
  AddU32("Options.LogKeepLastFiles", LogKeepLastFiles, 10);
  AddU32("Options.LogLevel", LogLevel, 0);
  AddMap("PortMapping", PortMapping);
  // Must stay last: a key added after this call would leave its field without the default.
  ApplyDefaults();
}

QuorvelMainOptions::~QuorvelMainOptions() = default;

// Built during static initialisation, so the defaults are in place when main starts. Constructors
// of globals in other source files cannot count on it being built before them.
QuorvelMainOptions Options;

// ---------------------------------------------------------------------------------------------
// Loading

std::string MainConfigFileName(int argc, const char* const* argv) {
  // Without a usable program name the file is looked for in the working directory.
  if (argc < 1 || !argv || !argv[0] || !*argv[0]) return "quorvel.ini";
  std::filesystem::path program = platform::AbsoluteProgramPath(argv[0]);
  // Replaces whatever follows the last dot of the file name: "quorvel" becomes "quorvel.ini", but
  // "quorvel-1.2" becomes "quorvel-1.ini".
  program.replace_extension(".ini");
  return program.string();
}

// An OptionsError from a refused file passes through to the caller, and Options then still holds
// its previous values.
void LoadMainOptions(int argc, const char* const* argv) {
  Options.SetConfigFile(MainConfigFileName(argc, argv));
  // A missing file means the defaults, silently.
  Options.ParseConfigFile();
}
