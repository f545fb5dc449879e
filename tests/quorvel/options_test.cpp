/*
 * Checks how configuration text becomes option values, file paths and port-mapping endpoints, and
 * which input is refused with which message. Most tests flatten an options object into a map of
 * key to text and compare it whole with one table of expected defaults, so a change in a field
 * that a case does not mention shows up too. File cases write their text to a real file, load it
 * into a fresh object and expect either the defaults with a few overrides or an exact error.
 * Paths, program names and endpoints are checked directly on what the calls return.
 */
#include "quorvel/options.h"
#include "quorvel/port_mapping_entry.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every field as text, under its registered key; PortMapping as "listen=target;..." entries.
std::map<std::string, std::string> Fields(const QuorvelMainOptions& o) {
  std::map<std::string, std::string> f;
  // long long takes the widest values the file cases use without loss, from -2147483648 to
  // 4294967295, so signed and unsigned options share one lambda.
  auto num = [&](const char* k, long long v) { f[std::string("Options.") + k] = std::to_string(v); };
  // Booleans get one canonical spelling, so a file that says Off, NO or 1 is compared by its
  // meaning and not by how it was written.
  auto flag = [&](const char* k, bool v) { f[std::string("Options.") + k] = v ? "true" : "false"; };
  auto text = [&](const char* k, const std::string& v) { f[std::string("Options.") + k] = v; };
// The macros turn the member name into the key as well, so a key and the field read for it cannot
// drift apart. A member whose name differs from its registered key could not be listed this way.
#define QV_NUM(k) num(#k, o.k)
#define QV_FLAG(k) flag(#k, o.k)
#define QV_TEXT(k) text(#k, o.k)
// Takes the configured text and not the resolved GetPath(), so the result does not depend on the
// directory of the file that was loaded.
#define QV_PATH(k) text(#k, o.k.value)
  // This list is kept by hand. A registered option left out here makes the map shorter than the
  // defaults table, and the comparison in EveryKeyHoldsItsDefault fails.
  QV_NUM(ThreadsCount); QV_NUM(OutUdpPacketMaxSize); QV_NUM(InUdpPacketMaxSize);
  QV_NUM(OutUdpPacketsMaxCount); QV_NUM(InUdpPacketsMaxCount); QV_NUM(OutputBitrateLimit);
  QV_NUM(OutputBlockExtraLength); QV_NUM(BitrateMeterDurationMs); QV_NUM(BitrateMeterDiscreteMs);
  QV_NUM(BitrateMeterAllowedBurstPackets); QV_NUM(CompressionLevel); QV_NUM(CompressionDictionary);
  QV_NUM(LossHandlerBufferDurationMs); QV_NUM(LossHandlerKeepBufferMin); QV_NUM(LossHandlerKeepBufferMax);
  QV_NUM(LossHandlerRecvAckMaxCount); QV_NUM(LossHandlerRecvAckMaxTimeMs); QV_NUM(LossHandlerRecvWaitMaxTimeMs);
  QV_NUM(LossHandlerLossReqDelayTimeMs); QV_NUM(LossHandlerLossReqRepeatTimeMs); QV_FLAG(EnablePacketJoin);
  QV_NUM(MaxJoinDurationMs); QV_NUM(TCPReceiveBufferSize); QV_NUM(TCPSendBufferSize);
  QV_NUM(UDPReceiveBufferSize); QV_NUM(UDPSendBufferSize); QV_NUM(LoginTimeoutMs); QV_NUM(ResponseTimeoutMs);
  QV_NUM(ConnectionTimeoutMs); QV_NUM(ErrorTimeoutMs); QV_NUM(IdleTimeoutMs); QV_NUM(FlushTimeoutMs);
  QV_NUM(StreamDataTimeoutMs); QV_NUM(NonHTTPStreamDataTimeoutMs); QV_NUM(ProtocolHandlerBufferSize);
  QV_TEXT(Login); QV_TEXT(Password); QV_TEXT(LocalProxyAddr); QV_NUM(LocalProxyPort); QV_TEXT(LocalClientAddr);
  QV_NUM(LocalClientPort); QV_TEXT(RemoteServerAddr); QV_NUM(RemoteServerPort); QV_FLAG(EnableLocalProxy);
  QV_PATH(LocalProxyExe); QV_PATH(LocalProxyCfg); QV_PATH(LocalProxyCfgTemplate); QV_PATH(LocalProxyPIDFile);
  QV_PATH(LocalProxyInitTest); QV_TEXT(LocalQuorvelAddr); QV_NUM(LocalQuorvelPort); QV_TEXT(LocalCacheAddr);
  QV_NUM(LocalCachePort); QV_TEXT(LocalProxyRunParam); QV_TEXT(LocalProxyInitParam); QV_TEXT(LocalProxyKillParam);
  QV_FLAG(EnableTcpTerminal); QV_TEXT(TcpTerminalListenAddress); QV_NUM(TcpTerminalListenPort); QV_PATH(LogFile);
  QV_FLAG(EnableDataDump); QV_PATH(DataDumpFilesPrefix); QV_FLAG(DataDumpDeleteOnSuccess);
  QV_FLAG(LogStreamStatistics); QV_FLAG(LogRotation); QV_NUM(LogKeepLastFiles); QV_NUM(LogLevel);
#undef QV_NUM
#undef QV_FLAG
#undef QV_TEXT
#undef QV_PATH
  std::string map;
  for (const auto& [listen, target] : o.PortMapping.map) map += listen + "=" + target + ";";
  f["PortMapping"] = map;
  return f;
}

// The baseline for every comparison of whole option sets. Lookups use at(), which throws for an
// unknown key, so a new option needs its row here, its line in Fields() and the new total in
// EveryKeyHoldsItsDefault.
const std::map<std::string, std::string> kDefaults = {
    {"Options.RemoteServerAddr", "127.0.0.1"}, {"Options.RemoteServerPort", "12121"},
    {"Options.LocalClientAddr", "0.0.0.0"}, {"Options.LocalClientPort", "0"},
    {"Options.LocalProxyAddr", "0.0.0.0"}, {"Options.LocalProxyPort", "3128"},
    {"Options.LocalQuorvelAddr", "127.0.0.1"}, {"Options.LocalQuorvelPort", "22111"},
    {"Options.LocalCacheAddr", "127.0.0.1"}, {"Options.LocalCachePort", "22110"},
    {"Options.Login", "user"}, {"Options.Password", "735"},
    {"Options.LoginTimeoutMs", "15000"}, {"Options.ResponseTimeoutMs", "5000"},
    {"Options.ConnectionTimeoutMs", "60000"}, {"Options.ErrorTimeoutMs", "60000"},
    {"Options.IdleTimeoutMs", "120000"}, {"Options.ProtocolHandlerBufferSize", "10"},
    {"Options.ThreadsCount", "20"}, {"Options.InUdpPacketMaxSize", "1600"},
    {"Options.OutUdpPacketMaxSize", "1400"}, {"Options.InUdpPacketsMaxCount", "2000"},
    {"Options.OutUdpPacketsMaxCount", "2000"}, {"Options.UDPReceiveBufferSize", "65536"},
    {"Options.UDPSendBufferSize", "65536"}, {"Options.TCPReceiveBufferSize", "65536"},
    {"Options.TCPSendBufferSize", "65536"}, {"Options.OutputBitrateLimit", "50000"},
    {"Options.OutputBlockExtraLength", "0"}, {"Options.BitrateMeterDurationMs", "1000"},
    {"Options.BitrateMeterDiscreteMs", "10"}, {"Options.BitrateMeterAllowedBurstPackets", "5"},
    {"Options.EnablePacketJoin", "true"}, {"Options.MaxJoinDurationMs", "300"},
    {"Options.CompressionLevel", "9"}, {"Options.CompressionDictionary", "1"},
    {"Options.LossHandlerBufferDurationMs", "2000"}, {"Options.LossHandlerKeepBufferMin", "20"},
    {"Options.LossHandlerKeepBufferMax", "100"}, {"Options.LossHandlerRecvAckMaxCount", "30"},
    {"Options.LossHandlerRecvAckMaxTimeMs", "1000"}, {"Options.LossHandlerRecvWaitMaxTimeMs", "60000"},
    {"Options.LossHandlerLossReqDelayTimeMs", "100"}, {"Options.LossHandlerLossReqRepeatTimeMs", "500"},
    {"Options.FlushTimeoutMs", "300"}, {"Options.StreamDataTimeoutMs", "20000"},
    {"Options.NonHTTPStreamDataTimeoutMs", "120000"}, {"Options.EnableLocalProxy", "true"},
    {"Options.LocalProxyExe", "/usr/sbin/squid"}, {"Options.LocalProxyCfg", "squid/etc/squid.conf"},
    {"Options.LocalProxyCfgTemplate", "squid/etc/squid.conf.template"},
    {"Options.LocalProxyPIDFile", "squid/var/logs/squid.pid"},
    {"Options.LocalProxyInitTest", "squid/var/cache/00"},
    {"Options.LocalProxyRunParam", "-N -n %LOCAL_PROXY_NAME% -f %QUORVEL_DIR%/squid/etc/squid.conf"},
    {"Options.LocalProxyInitParam", "-N -n %LOCAL_PROXY_NAME% -f %QUORVEL_DIR%/squid/etc/squid.conf -z"},
    {"Options.LocalProxyKillParam", ""}, {"Options.EnableTcpTerminal", "false"},
    {"Options.TcpTerminalListenAddress", "127.0.0.1"}, {"Options.TcpTerminalListenPort", "12123"},
    {"Options.LogFile", "quorvel.log"}, {"Options.LogLevel", "0"}, {"Options.LogRotation", "true"},
    {"Options.LogKeepLastFiles", "10"}, {"Options.LogStreamStatistics", "true"},
    {"Options.EnableDataDump", "false"}, {"Options.DataDumpFilesPrefix", "quorveldump-"},
    {"Options.DataDumpDeleteOnSuccess", "true"}, {"PortMapping", ""},
};

// Loads text through a real file; returns the error text, or nullopt when the load succeeded.
std::optional<std::string> LoadText(QuorvelMainOptions& o, const std::string& text) {
  TempDir dir;
  const std::string file = dir.File("quorvel.ini");
  // Binary mode lets CR LF line ends, the byte-order mark and non-ASCII bytes reach the parser
  // exactly as the case wrote them. The stream is a temporary, so the file is flushed and closed
  // at the end of this statement, before it is parsed.
  std::ofstream(file, std::ios::binary) << text;
  o.SetConfigFile(file);
  try {
    // A false result means the file could not be read, which is a different outcome from refused
    // content, reported by OptionsError. It records a test failure here, but the function still
    // goes on to return nullopt.
    EXPECT_TRUE(o.ParseConfigFile());
  } catch (const OptionsError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

TEST(OptionsDefaults, EveryKeyHoldsItsDefault) {
  QuorvelMainOptions o;
  EXPECT_EQ(Fields(o), kDefaults);
  // The table above and the registration cover the same keys.
  std::set<std::string> registered;
  // Names are read back from the registration itself, so an option that is registered but missing
  // from the table is found, as is a table row that no registration backs.
  for (const auto& d : o.GetDescription().options()) registered.insert(d->long_name());
  std::set<std::string> expected;
  for (const auto& [k, v] : kDefaults) expected.insert(k);
  EXPECT_EQ(registered, expected);
  // The two sets already match at this point; the fixed total makes adding or removing an option a
  // deliberate step, even when the table and the registration change together.
  EXPECT_EQ(registered.size(), 68u);
  // The process-wide object is ready before main.
  EXPECT_EQ(Fields(Options), kDefaults);
}

TEST(OptionsDefaults, SampleFileNamesEveryKeyAtItsDefault) {
  const char* src = std::getenv("QV_SOURCE_DIR");
  // Building a std::string from a null pointer is undefined, so the test has to stop here when the
  // variable is not set.
  ASSERT_NE(src, nullptr) << "QV_SOURCE_DIR is not set";
  const std::string sample = std::string(src) + "/quorvel.ini";
  QuorvelMainOptions o;
  o.SetConfigFile(sample);
  // Must be an ASSERT: a sample that is not found leaves the object at its defaults, and the
  // comparison below would then pass without having read anything.
  ASSERT_TRUE(o.ParseConfigFile());
  EXPECT_EQ(Fields(o), kDefaults);
  // Each key is written out, not left to its default.
  std::set<std::string> written;
  // The parsed values cannot tell a key written at its default from one that is absent, so the raw
  // text is scanned a second time.
  std::istringstream lines(ReadFileText(sample));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    // This scan is stricter than the parser because it trims nothing: "LogLevel=0" counts as
    // Options.LogLevel, while "LogLevel =0" would give a name with a trailing blank and be
    // reported as missing. A commented-out key is skipped and so counts as missing too.
    if (!line.empty() && line[0] != '#' && eq != std::string::npos) written.insert("Options." + line.substr(0, eq));
  }
  for (const auto& [k, v] : kDefaults) {
    // PortMapping is a section with free keys, not a single key=value line, so there is no written
    // line to look for.
    if (k == "PortMapping") continue;
    EXPECT_TRUE(written.count(k)) << k << " is missing from the sample";
  }
}

// The satellite sample must parse, and differ from the defaults only where it says it does: a
// misspelt key would load silently as the default.
TEST(OptionsDefaults, SatelliteSampleParsesAndChangesOnlyItsTunedKeys) {
  const char* src = std::getenv("QV_SOURCE_DIR");
  ASSERT_NE(src, nullptr) << "QV_SOURCE_DIR is not set";
  QuorvelMainOptions o;
  o.SetConfigFile(std::string(src) + "/quorvel-satellite.ini");
  // Stops the test when the file is not found; otherwise the later difference would be empty and
  // hide the real cause.
  ASSERT_TRUE(o.ParseConfigFile());
  std::set<std::string> changed;
  for (const auto& [k, v] : Fields(o))
    if (kDefaults.at(k) != v) changed.insert(k);
  // The match is exact in both directions. Tuning one more key in the sample, or setting one of
  // these back to its default, needs a change here, and so does a changed default that happens to
  // equal the sample's value.
  const std::set<std::string> tuned = {
      "Options.InUdpPacketsMaxCount",          "Options.OutUdpPacketsMaxCount",
      "Options.UDPReceiveBufferSize",          "Options.UDPSendBufferSize",
      "Options.OutputBitrateLimit",            "Options.EnablePacketJoin",
      "Options.MaxJoinDurationMs",
      "Options.LossHandlerKeepBufferMin",      "Options.LossHandlerKeepBufferMax",
      "Options.LossHandlerLossReqDelayTimeMs", "Options.LossHandlerLossReqRepeatTimeMs",
      "Options.FlushTimeoutMs"};
  EXPECT_EQ(changed, tuned);
}

// One configuration text and its outcome. A non-empty error means the load must be refused with
// exactly that message; an empty one means it must succeed, and then values holds just the
// differences from the defaults.
struct FileCase {
  const char* name;
  std::string text;
  // Expected field values (others keep their defaults), or the exact error text.
  std::map<std::string, std::string> values;
  std::string error;
};

TEST(OptionsFile, LoadsValuesOrRefusesWithTheExactText) {
  // Limits are tested from both sides: 265 loads as a datagram size and 264 is refused, 65535 is a
  // port and 65536 is not, and 4294967295 fits an unsigned option while 4294967296 does not.
  // Section names are case-sensitive, so LogLevel=10 under [options] has no effect. A '#' cuts a
  // value even without a blank before it, which is why "ab#cd" is expected as "ab". Registered
  // keys may not repeat, whereas unknown keys and port mappings may.
  const std::vector<FileCase> cases = {
      {"every type and the white space rules",
       "[Options]\n"
       "  LogLevel = 30  \n"
       "\tCompressionLevel=-1\n"
       "CompressionDictionary=-2147483648\n"
       "OutputBitrateLimit=4294967295\n"
       "LogRotation=Off\nEnablePacketJoin=NO\nEnableTcpTerminal=yes\nEnableDataDump=1\n"
       "Login=John Smith\n"
       "LocalProxyRunParam=-a=b -c\n"
       "LogFile=logs/q.log # after the value\n"
       "Password=ab#cd\n"
       "# a whole comment line\n\n",
       {{"Options.LogLevel", "30"}, {"Options.CompressionLevel", "-1"},
        {"Options.CompressionDictionary", "-2147483648"}, {"Options.OutputBitrateLimit", "4294967295"},
        {"Options.LogRotation", "false"}, {"Options.EnablePacketJoin", "false"},
        {"Options.EnableTcpTerminal", "true"}, {"Options.EnableDataDump", "true"},
        {"Options.Login", "John Smith"}, {"Options.LocalProxyRunParam", "-a=b -c"},
        {"Options.LogFile", "logs/q.log"}, {"Options.Password", "ab"}},
       ""},
      {"unknown keys and sections are ignored, even empty ones",
       "[Options]\nmyip=\nmyras= \xcf\xee\xe4\xea\xeb\xfe\xf7\xe5\xed\xe8\xe5\nautorun=1\nautorun=2\n"
       "[Other]\nLogLevel=abc\n"
       "[options]\nLogLevel=10\n",
       {}, ""},
      {"a key before any section is taken as written",
       "Options.LogLevel=10\nLogLevel=abc\n[Options]\nLogin=x\n",
       {{"Options.LogLevel", "10"}, {"Options.Login", "x"}}, ""},
      {"empty text and path values mean empty",
       "[Options]\nLogin=\nRemoteServerAddr=   \nLocalProxyExe=\nLocalProxyKillParam=\n",
       {{"Options.Login", ""}, {"Options.RemoteServerAddr", ""}, {"Options.LocalProxyExe", ""}}, ""},
      {"CR LF line ends and a byte-order mark",
       "\xEF\xBB\xBF[Options]\r\nLogin=\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\r\nLogLevel=10\r\nLogRotation=false\r\n"
       "[PortMapping]\r\n8080=10.0.0.1:80\r\n",
       {{"Options.Login", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"}, {"Options.LogLevel", "10"},
        {"Options.LogRotation", "false"}, {"PortMapping", "8080=10.0.0.1:80;"}},
       ""},
      {"the front-end's file",
       "[Options]\r\nLogin=ivan\r\nPassword=secret\r\nRemoteServerAddr=\r\nRemoteServerPort=12121\r\n"
       "LocalProxyAddr=0.0.0.0\r\nLocalProxyPort=3128\r\nOutputBitrateLimit=50000\r\nInUdpPacketMaxSize=1400\r\n"
       "OutUdpPacketMaxSize= 500\r\nConnectionTimeoutMs=60000\r\nIdleTimeoutMs=120000\r\nmyip= \r\n"
       "myras= \xcb\xee\xea\xe0\xeb\xfc\xed\xe0\xff\r\n",
       {{"Options.Login", "ivan"}, {"Options.Password", "secret"}, {"Options.RemoteServerAddr", ""},
        {"Options.InUdpPacketMaxSize", "1400"}, {"Options.OutUdpPacketMaxSize", "500"}},
       ""},
      {"port-mapping entries: dots and colons in keys, later entry wins",
       "[PortMapping]\n8080=10.0.0.1:80\n127.0.0.1:8081=10.0.0.2:81\n8080=10.0.0.3:83\n9000=\n",
       {{"PortMapping", "127.0.0.1:8081=10.0.0.2:81;8080=10.0.0.3:83;9000=;"}}, ""},
      {"limits that are still allowed",
       "[Options]\nRemoteServerPort=65535\nLocalClientPort=0\nOutUdpPacketMaxSize=265\nInUdpPacketMaxSize=65507\n"
       "LossHandlerKeepBufferMax=32767\n",
       {{"Options.RemoteServerPort", "65535"}, {"Options.OutUdpPacketMaxSize", "265"},
        {"Options.InUdpPacketMaxSize", "65507"}, {"Options.LossHandlerKeepBufferMax", "32767"}},
       ""},

      {"unrecognized line", "[Options]\nLogLevel=1\n  just words  # note\n", {},
       "unrecognized line in 'just words'"},
      {"empty number", "[Options]\nLogLevel=\n", {}, "in option 'Options.LogLevel': no value given"},
      {"empty signed number", "[Options]\nCompressionLevel= # none\n", {},
       "in option 'Options.CompressionLevel': no value given"},
      {"empty yes/no", "[Options]\nLogRotation=\n", {}, "in option 'Options.LogRotation': no value given"},
      {"registered key twice", "[Options]\nLogLevel=1\nLogLevel=1\n", {}, "multiple_occurrences"},
      {"text key twice", "[Options]\nLogin=a\nLogin=b\n", {}, "multiple_occurrences"},
      {"not a number", "[Options]\nIdleTimeoutMs=12x\n", {},
       "in option 'Options.IdleTimeoutMs': invalid option value '12x'"},
      {"negative unsigned", "[Options]\nLogLevel=-1\n", {}, "in option 'Options.LogLevel': invalid option value '-1'"},
      {"unsigned too large", "[Options]\nThreadsCount=4294967296\n", {},
       "in option 'Options.ThreadsCount': invalid option value '4294967296'"},
      {"signed too large", "[Options]\nCompressionLevel=2147483648\n", {},
       "in option 'Options.CompressionLevel': invalid option value '2147483648'"},
      {"a sign alone", "[Options]\nCompressionLevel=-\n", {},
       "in option 'Options.CompressionLevel': invalid option value '-'"},
      {"bad yes/no", "[Options]\nLogRotation=2\n", {},
       "in option 'Options.LogRotation': '2' doesn't look like a bool value."},
      {"port above 65535", "[Options]\nLocalProxyPort=65536\n", {},
       "in option 'Options.LocalProxyPort': value '65536' is outside the allowed range 0..65535"},
      {"console port above 65535", "[Options]\nTcpTerminalListenPort=99999\n", {},
       "in option 'Options.TcpTerminalListenPort': value '99999' is outside the allowed range 0..65535"},
      {"datagram too small for a header and one item", "[Options]\nOutUdpPacketMaxSize=264\n", {},
       "in option 'Options.OutUdpPacketMaxSize': value '264' is outside the allowed range 265..65507"},
      {"input datagram too large", "[Options]\nInUdpPacketMaxSize=65508\n", {},
       "in option 'Options.InUdpPacketMaxSize': value '65508' is outside the allowed range 265..65507"},
      {"no packet may be kept", "[Options]\nLossHandlerKeepBufferMax=0\n", {},
       "in option 'Options.LossHandlerKeepBufferMax': value '0' is outside the allowed range 1..32767"},
      {"more kept packets than sequence numbers can tell apart", "[Options]\nLossHandlerKeepBufferMax=32768\n", {},
       "in option 'Options.LossHandlerKeepBufferMax': value '32768' is outside the allowed range 1..32767"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps values loaded by one case out of the next, which the
    // comparison with the plain defaults depends on.
    QuorvelMainOptions o;
    const auto error = LoadText(o, c.text);
    if (!c.error.empty()) {
      EXPECT_EQ(error.value_or("(loaded)"), c.error);
      // A refused file changes nothing.
      EXPECT_EQ(Fields(o), kDefaults);
      continue;
    }
    // A failure here leaves the whole test, not just this case, so the remaining cases do not run.
    // The message dereferences the error only when there is one.
    ASSERT_FALSE(error) << *error;
    auto expected = kDefaults;
    // at() throws on a misspelt key in a case, where operator[] would quietly add a new entry to
    // the expected map.
    for (const auto& [k, v] : c.values) expected.at(k) = v;
    EXPECT_EQ(Fields(o), expected);
  }
}

TEST(OptionsFile, MissingFileKeepsTheDefaults) {
  TempDir dir;
  QuorvelMainOptions o;
  o.SetConfigFile(dir.File("absent.ini"));
  // A file that cannot be read is reported by a false result and not by an exception, so a caller
  // can tell "no configuration" from "bad configuration".
  EXPECT_FALSE(o.ParseConfigFile());
  EXPECT_EQ(Fields(o), kDefaults);
  o.SetConfigFile(dir.path().string());  // a directory cannot be read either
  EXPECT_FALSE(o.ParseConfigFile());
  EXPECT_EQ(Fields(o), kDefaults);
}

TEST(OptionsFile, PathsResolveBelowTheConfigDirectory) {
  TempDir dir;
  QuorvelMainOptions o;
  const std::string file = dir.File("etc/quorvel.ini");
  o.SetConfigFile(file);
  const std::string base = dir.path().string() + "/etc";
  EXPECT_EQ(o.GetBaseDir(), base);
  // The value is a prefix for file names and not a file, yet it resolves like one: GetPath()
  // appends it to the base directory and GetDir() gives the directory in which the files will lie.
  EXPECT_EQ(o.DataDumpFilesPrefix.GetPath(), base + "/quorveldump-");
  EXPECT_EQ(o.DataDumpFilesPrefix.GetDir(), base);
  // The value is assigned directly, without loading a file, and the next GetPath() has to reflect
  // it. A relative value is placed below the configuration directory; the absolute one further
  // down is taken unchanged.
  o.LogFile.value = "logs/q.log";
  EXPECT_EQ(o.LogFile.GetPath(), base + "/logs/q.log");
  EXPECT_EQ(o.LogFile.GetDir(), base + "/logs");
  o.LogFile.value = "/var/log/q.log";
  EXPECT_EQ(o.LogFile.GetPath(), "/var/log/q.log");
  EXPECT_EQ(o.LogFile.GetDir(), "/var/log");
  // Empty means "not configured" and must stay empty, not become the directory.
  o.LocalProxyPIDFile.value = "";
  EXPECT_EQ(o.LocalProxyPIDFile.GetPath(), "");
  // Without a directory part the paths stay relative to the working directory.
  o.SetConfigFile("quorvel.ini");
  EXPECT_EQ(o.LocalProxyCfg.GetPath(), "squid/etc/squid.conf");
}

TEST(OptionsFile, ConfigFileIsNamedAfterTheProgram) {
  // Two different bases are needed: a relative program path that contains a slash is resolved
  // against the working directory, while a bare name such as "quorvel" takes the directory of the
  // running executable.
  const std::string cwd = std::filesystem::current_path().string();
  const std::string exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  struct Case {
    // The vector's size is passed as the argument count, so the first two cases stand for a count
    // of zero and for a count of one with a null program name; both fall back to a plain
    // "quorvel.ini". An extension is replaced, as in "quorvel.exe", but the dot in the directory
    // "/opt/q.d" must not be taken for one.
    std::vector<const char*> argv;
    std::string expected;
  } cases[] = {
      {{}, "quorvel.ini"},
      {{nullptr}, "quorvel.ini"},
      {{"/opt/q/quorvel"}, "/opt/q/quorvel.ini"},
      {{"/opt/q/quorvel.exe", "-app"}, "/opt/q/quorvel.ini"},
      {{"/opt/q.d/quorvel"}, "/opt/q.d/quorvel.ini"},
      {{"bin/quorvel"}, cwd + "/bin/quorvel.ini"},
      {{"quorvel"}, exeDir + "/quorvel.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(MainConfigFileName(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
}

TEST(OptionsPortMapping, EntriesParseOrAreRefusedByName) {
  struct Good {
    const char* listen;
    const char* target;
    const char* listenEndpoint;
    const char* targetEndpoint;
  } good[] = {
      {"8080", "10.0.0.1:80", "0.0.0.0:8080", "10.0.0.1:80"},
      {"127.0.0.1:8080", "10.0.0.1:65535", "127.0.0.1:8080", "10.0.0.1:65535"},
      {"0.0.0.0:1", "192.168.1.2:00022", "0.0.0.0:1", "192.168.1.2:22"},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.listen);
    const PortMappingEntry e = PortMappingEntry::Parse(g.listen, g.target);
    // Endpoints are compared as streamed text, which checks address and port together and shows
    // both when a case fails.
    std::ostringstream l, t;
    l << e.listen;
    t << e.target;
    EXPECT_EQ(l.str(), g.listenEndpoint);
    EXPECT_EQ(t.str(), g.targetEndpoint);
  }
  const std::pair<const char*, const char*> bad[] = {
      {"8080", "80"},               // the target needs an address
      {"8080", "0.0.0.0:80"},       // ... that is not "any"
      {"0", "10.0.0.1:80"},         // no listen port
      {"8080", "10.0.0.1:0"},       // no target port
      {"8080", "10.0.0.1:65536"},   // beyond the port range
      {"-1", "10.0.0.1:80"},        // no wrap-around to a large number
      {"http", "10.0.0.1:80"},      // not a number
      {" 80", "10.0.0.1:80"},       // no blanks inside
      {"8080", "10.0.0:80"},        // not a whole address
      {"8080", "::1:80"},           // IPv6 cannot be written before the first ':'
      {"8080", ""},                 // empty target
      {"8080", "10.0.0.1:"},        // empty port
  };
  for (const auto& [listen, target] : bad) {
    SCOPED_TRACE(std::string(listen) + "=" + target);
    try {
      PortMappingEntry::Parse(listen, target);
      // Without this line an entry that is wrongly accepted would pass unnoticed, since the checks
      // sit in the catch block.
      ADD_FAILURE() << "accepted";
    } catch (const OptionsError& e) {
      // The message has to repeat both sides exactly as they were given, also when the target is
      // empty, so that the user can find the entry in the file.
      EXPECT_EQ(std::string(e.what()), std::string("can not parse port mapping option: ") + listen + "=" + target);
    }
  }
}

}  // namespace

namespace {

// One side alone: what parses and to which endpoint; a side that does not parse leaves "any".
TEST(OptionsPortMapping, EndpointTextsParseToTheirEndpoint) {
  const std::pair<const char*, const char*> cases[] = {
      {"8080", "0.0.0.0:8080"},           {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"10.0.0.1:80", "10.0.0.1:80"},     {"0", "0.0.0.0:0"},  // the entry, not the side, refuses port 0
      {"65535", "0.0.0.0:65535"},         {"1.2.3.4:007", "1.2.3.4:7"},
      {"65536", nullptr},                 {"4294967376", nullptr},  // 2^32 + 80 must not wrap to 80
      {"-1", nullptr},                    {"+80", nullptr},
      {" 80", nullptr},                   {"80 ", nullptr},
      {"0x50", nullptr},                  {"abc", nullptr},
      {"", nullptr},                      {":80", nullptr},
      {"10.0.0.1:", nullptr},             {"10.0.0.1:80:81", nullptr},
      {"::1:80", nullptr},                {"[::1]:80", nullptr},
      {"localhost:80", nullptr},          {"256.0.0.1:80", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    boost::asio::ip::tcp::endpoint out(boost::asio::ip::make_address_v4("9.9.9.9"), 9);
    const bool ok = ParseEndpoint(text, out);
    EXPECT_EQ(ok, expected != nullptr);
    std::ostringstream shown;
    shown << out;
    EXPECT_EQ(shown.str(), expected ? expected : "0.0.0.0:0");
  }
}

}  // namespace
