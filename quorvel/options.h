#pragma once
// Every setting of Quorvel lives in the one global object `Options`: it holds its defaults from
// static initialisation on, and the run hook fills it once from the configuration file, an INI
// file whose [Options] section holds the keys and whose [PortMapping] section holds
// listen=target entries. Keys we do not know (the front-end keeps its own in [Options]) are
// ignored. After loading, every thread reads the object without a lock, so nothing in it may
// change on a read.
//
// File rules: '#' starts a comment anywhere on a line (so no value can hold a '#'); lines, keys
// and values are trimmed of blanks, tabs and CR; "[X]" opens section X and later keys are
// read as "X.key"; key=value splits at the first '='; keys are case-sensitive; booleans are
// true/yes/on/1 or false/no/off/0 in any case; numbers are plain decimal. Text is UTF-8 and is
// kept byte for byte; a leading UTF-8 byte-order mark is skipped.

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A configuration that cannot be used. what() is the whole message; the run hook reports it as
// "Error: %s" and does not start the client.
class OptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OptionsBase;

// A path-valued option. The file gives it relative to the configuration file's directory.
class OptPath {
 public:
  // The text as read from the file (or the default).
  std::string value;
  OptionsBase* owner = nullptr;

  // value completed against the owner's base directory ("" stays "", meaning "not configured";
  // an absolute value stays as it is). Computed on every call instead of cached, so that
  // concurrent readers never write.
  std::string GetPath() const;
  // The parent directory of GetPath().
  std::string GetDir() const;
};

// Listen text -> target text of the [PortMapping] section, as written (trimmed).
class OptMapBase : public std::map<std::string, std::string> {};

class OptMap {
 public:
  OptMapBase map;
  OptionsBase* owner = nullptr;
};

class OptionsBase {
 public:
  OptionsBase();
  virtual ~OptionsBase();
  OptionsBase(const OptionsBase&) = delete;
  OptionsBase& operator=(const OptionsBase&) = delete;

  // Remembers the file to read and its directory, against which path options resolve.
  void SetConfigFile(const std::string& path);
  // false when the file cannot be opened or read (nothing changes); true after a successful
  // load. A bad file throws OptionsError and leaves every field as it was.
  bool ParseConfigFile();
  // The same load from text in memory.
  void ParseConfigText(std::string text);
  // Writes every registered default into its field.
  void ApplyDefaults();

  const std::string& GetConfigFile() const { return m_configFile; }
  const std::string& GetBaseDir() const { return m_baseDir; }
  const boost::program_options::options_description& GetDescription() const { return m_description; }

 protected:
  // Registration of one key bound to its field, with its default. Numbers outside lo..hi are
  // refused when the file is loaded, naming the key and the range.
  void AddU32(const char* key, uint32_t& field, uint32_t def, uint32_t lo = 0, uint32_t hi = UINT32_MAX);
  void AddI32(const char* key, int32_t& field, int32_t def);
  void AddBool(const char* key, bool& field, bool def);
  void AddText(const char* key, std::string& field, const char* def);
  void AddPath(const char* key, OptPath& field, const char* def);
  // A section of free listen=target entries, named key.
  void AddMap(const char* key, OptMap& field);

 private:
  std::string m_configFile;
  std::string m_baseDir;
  boost::program_options::options_description m_description;
  boost::program_options::variables_map m_variables;
  // Sections whose unregistered entries go into a map, by section name.
  std::map<std::string, OptMap*> m_maps;
};

class QuorvelMainOptions : public OptionsBase {
 public:
  QuorvelMainOptions();
  ~QuorvelMainOptions() override;

  uint32_t ThreadsCount;
  uint32_t OutUdpPacketMaxSize;
  uint32_t InUdpPacketMaxSize;
  uint32_t OutUdpPacketsMaxCount;
  uint32_t InUdpPacketsMaxCount;
  uint32_t OutputBitrateLimit;
  uint32_t OutputBlockExtraLength;
  uint32_t BitrateMeterDurationMs;
  uint32_t BitrateMeterDiscreteMs;
  uint32_t BitrateMeterAllowedBurstPackets;
  int32_t CompressionLevel;
  int32_t CompressionDictionary;
  uint32_t LossHandlerBufferDurationMs;
  uint32_t LossHandlerKeepBufferMin;
  uint32_t LossHandlerKeepBufferMax;
  uint32_t LossHandlerRecvAckMaxCount;
  uint32_t LossHandlerRecvAckMaxTimeMs;
  uint32_t LossHandlerRecvWaitMaxTimeMs;
  uint32_t LossHandlerLossReqDelayTimeMs;
  uint32_t LossHandlerLossReqRepeatTimeMs;
  bool EnablePacketJoin;
  uint32_t MaxJoinDurationMs;
  uint32_t TCPReceiveBufferSize;
  uint32_t TCPSendBufferSize;
  uint32_t UDPReceiveBufferSize;
  uint32_t UDPSendBufferSize;
  uint32_t LoginTimeoutMs;
  uint32_t ResponseTimeoutMs;
  uint32_t ConnectionTimeoutMs;
  uint32_t ErrorTimeoutMs;
  uint32_t IdleTimeoutMs;
  uint32_t FlushTimeoutMs;
  uint32_t StreamDataTimeoutMs;
  uint32_t NonHTTPStreamDataTimeoutMs;
  uint32_t ProtocolHandlerBufferSize;
  std::string Login;
  std::string Password;
  std::string LocalProxyAddr;
  uint32_t LocalProxyPort;
  std::string LocalClientAddr;
  uint32_t LocalClientPort;
  std::string RemoteServerAddr;
  uint32_t RemoteServerPort;
  bool EnableLocalProxy;
  OptPath LocalProxyExe;
  OptPath LocalProxyCfg;
  OptPath LocalProxyCfgTemplate;
  OptPath LocalProxyPIDFile;
  OptPath LocalProxyInitTest;
  std::string LocalQuorvelAddr;
  uint32_t LocalQuorvelPort;
  std::string LocalCacheAddr;
  uint32_t LocalCachePort;
  std::string LocalProxyRunParam;
  std::string LocalProxyInitParam;
  std::string LocalProxyKillParam;
  bool EnableTcpTerminal;
  std::string TcpTerminalListenAddress;
  uint32_t TcpTerminalListenPort;
  OptPath LogFile;
  bool EnableDataDump;
  OptPath DataDumpFilesPrefix;
  bool DataDumpDeleteOnSuccess;
  bool LogStreamStatistics;
  bool LogRotation;
  uint32_t LogKeepLastFiles;
  uint32_t LogLevel;
  OptMap PortMapping;
};

// The settings of the process.
extern QuorvelMainOptions Options;

// The configuration file of a program started as argv: "quorvel.ini" without argv[0]; else
// argv[0] made absolute against the process's initial directory (a bare name found through
// PATH against the directory of the running executable), with its extension replaced by
// ".ini" (appended when it has none).
std::string MainConfigFileName(int argc, const char* const* argv);

// Loads the global Options from MainConfigFileName. A missing file leaves the defaults;
// a bad file throws OptionsError.
void LoadMainOptions(int argc, const char* const* argv);
