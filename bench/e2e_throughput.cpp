// End-to-end throughput benchmark: bulk HTTP downloads through our two pipelines back to back over
// UDP, side by side with the same downloads over a direct loopback TCP connection and over kcptun,
// whose UDP goes through the same impairment relay as ours.
//
//   qv_e2e_throughput [--quick] [--json FILE] [--seconds S] [--repeat N] [--jobs N]
//                     [--streams N,..] [--loss PERCENT,..] [--rate MBITS,..]
//   qv_e2e_throughput --loss-table [--json FILE] [--repeat N] [--jobs N]
//   qv_e2e_throughput --satellite [--json FILE] [--seconds S] [--repeat N] [--jobs N]
//   qv_e2e_throughput --completion [--only N]
//   common: [--kcptun-dir DIR] [--satellite-ini FILE] [--transports NAME,..] [--case TEXT]
//
// Transports: our pipelines with the option defaults ("ours-default"), tuned for a fast link
// ("ours-tuned") and loaded from quorvel-satellite.ini through the options' parser
// ("ours-satellite"); kcptun with its defaults ("kcptun-default") and tuned for throughput
// ("kcptun-tuned"); and, in the matrix, a direct TCP connection. Neither kcptun compresses,
// encrypts or adds FEC, so that both carry the same bytes as a bare transport.
//
// The matrix (the default mode) runs 1, 8 and 64 streams at 0, 1, 5 and 20 % loss, without a limit
// and at 10 Mbit/s, HTML-like and incompressible. --loss-table runs the loss-recovery cases, each
// transport 3 times, in about ten minutes on 8 cores; --satellite only their satellite cases
// (275 ms each way, 10 Mbit/s down, 1 Mbit/s up, 1 % loss each way). --case TEXT keeps only the
// cases of either whose name (the table's first column) holds TEXT.
// --completion runs instead the downloads that must all complete byte for byte, each within a
// bound, with the option defaults on both ends: 8 and 64 streams behind the default output limit
// (their data waits in the far end's queues far longer than the inactivity time-out), and 512
// bulk downloads with no limit against the default pools (--only N: the Nth of them, from 0).
// Exit status 1 when one fails.
//
// Every run lasts a fixed time, in a process of its own: goodput is the checked body bytes the
// clients read in that time. Runs without a rate limit are bound by CPU and run one at a time;
// runs behind a rate limit need little CPU and run up to --jobs at once. CPU is counted per end
// and per MB delivered: the client end (the product: our client end's worker, kcptun-client) and
// the far end (our server end's worker, kcptun-server), and the whole run (driver, relay and
// kcptun included). On the cases that watch repairs, the relay captures the far end's datagrams,
// and the time from the first drop of a data packet to the arrival of a copy at the client end
// is taken from that capture (the relay's link queue and delay replayed on its timestamps).
// The table goes to standard output, every run as JSON to the file.

#include "common/data_comprdecompr.h"
#include "common/data_header.h"
#include "common/loss_service_messages.h"
#include "quorvel/options.h"
#include "support/logfile.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/tcp_traffic.h"
#include "tests/support/temp_dir.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

constexpr double kMB = 1e6;
// Each stream asks for far more than it can get in a run: the run ends by the clock.
constexpr uint64_t kDownloadBytes = 1ull << 40;
constexpr double kNone = -1;

enum class Transport { Direct, OursDefault, OursTuned, OursSatellite, KcptunDefault, KcptunTuned };
const std::vector<Transport> kAllTransports = {Transport::OursDefault,   Transport::OursTuned,
                                               Transport::OursSatellite, Transport::KcptunDefault,
                                               Transport::KcptunTuned};

const char* TransportName(Transport t) {
  switch (t) {
    case Transport::Direct: return "direct";
    case Transport::OursDefault: return "ours-default";
    case Transport::OursTuned: return "ours-tuned";
    case Transport::OursSatellite: return "ours-satellite";
    case Transport::KcptunDefault: return "kcptun-default";
    case Transport::KcptunTuned: return "kcptun-tuned";
  }
  return "?";
}

const char* TransportTitle(Transport t) {
  switch (t) {
    case Transport::Direct: return "direct TCP";
    case Transport::OursDefault: return "ours default";
    case Transport::OursTuned: return "ours tuned";
    case Transport::OursSatellite: return "ours satellite";
    case Transport::KcptunDefault: return "kcptun default";
    case Transport::KcptunTuned: return "kcptun tuned";
  }
  return "?";
}

bool IsOurs(Transport t) {
  return t == Transport::OursDefault || t == Transport::OursTuned || t == Transport::OursSatellite;
}
bool IsKcptun(Transport t) { return t == Transport::KcptunDefault || t == Transport::KcptunTuned; }

// What a case of the loss-recovery table is held to.
enum class Target {
  None,
  CpuBound,         // one stream, no limit, no compression: tuned twice kcptun tuned, at most half its client CPU
  Defaults,         // the defaults under loss: no worse than before a change (a comparison of two runs)
  Loss,             // tuned at least 0.9 MB/s
  SatelliteRandom,  // satellite at least 1.0 MB/s and 1.3 times kcptun tuned
  SatelliteHtml     // satellite at least twice kcptun tuned
};

struct Config {
  uint32_t streams = 1;
  Content content = Content::Random;
  double loss = 0;          // each way
  uint64_t downBps = 0;     // far end to client end; 0: no limit
  uint64_t upBps = 0;       // client end to far end; 0: no limit
  uint32_t delayMs = 0;     // each way
  int compressionLevel = -2;  // ours: CompressionLevel on both ends when -1..9, else the configuration's
  bool watchRepairs = false;
  int runMs = 2000;
  std::string label;        // the row's name
  Target target = Target::None;

  bool Limited() const { return downBps != 0 || upBps != 0; }
};

struct RepairTimes {
  uint64_t repaired = 0;    // drops whose packet got through later in the run
  uint64_t unrepaired = 0;  // drops in time to be repaired whose packet never got through
  double medianMs = kNone;  // unrepaired ones count as endless; +inf when they are the majority
  double p90Ms = kNone;
  // The round trip a datagram met on the relay's two links (delay and queue, medians of each way)
  // and the target's bound on the median: two round trips and the loss-request delay.
  double roundTripMs = kNone;
  double boundMs = kNone;
};

struct Result {
  Transport transport = Transport::Direct;
  Config config{};
  size_t caseIndex = 0;  // which of the run's cases; labels may repeat (e.g. --loss 1,1)
  double seconds = 0;
  uint64_t bytes = 0;
  double clientCpu = kNone;  // kNone: none of its own (direct TCP)
  double farCpu = kNone;
  double totalCpu = 0;
  RepairTimes repairs;
  uint64_t queueDrops = 0;  // datagrams towards the client end that the link's queue had no room for
  std::string error;

  double Goodput() const { return seconds > 0 ? double(bytes) / kMB / seconds : 0; }
  double PerMB(double cpu) const { return bytes > 0 && cpu >= 0 ? cpu / (double(bytes) / kMB) : kNone; }
  double TransportCpu() const { return clientCpu >= 0 ? clientCpu + farCpu : kNone; }
};

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system CPU seconds of another process so far (0 when it cannot be read).
double ChildCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::atof(field.c_str());
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

uint16_t FreeUdpPort() {
  boost::asio::io_context context;
  udp::socket socket(context, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return socket.local_endpoint().port();
}

bool WaitListening(uint16_t port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    boost::asio::io_context context;
    tcp::socket socket(context);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ImpairmentProfile LinkProfile(const Config& c, uint64_t rateBps) {
  ImpairmentProfile p;
  p.loss = c.loss;
  p.rateBitsPerSecond = rateBps;
  p.delay = std::chrono::milliseconds(c.delayMs);
  return p;
}
ImpairmentProfile UpProfile(const Config& c) { return LinkProfile(c, c.upBps); }
ImpairmentProfile DownProfile(const Config& c) { return LinkProfile(c, c.downBps); }

std::vector<Transfer> Downloads(const Config& c) {
  std::vector<Transfer> transfers;
  for (uint32_t i = 0; i < c.streams; ++i) transfers.push_back({kDownloadBytes, c.content, 100 + i});
  return transfers;
}

// The median of the values that are not negative (kNone when there are none).
double Median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
  if (values.empty()) return kNone;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

uint32_t ReadBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t ReadBE64(const uint8_t* p) { return uint64_t(ReadBE32(p)) << 32 | ReadBE32(p + 4); }

// Drop-to-delivery times of the data packets the far end sent, from the relay's capture: a data
// packet (its stream id and sequence number) dropped at `t` is delivered when a later copy of it
// leaves the relay's link and its delay. Both links are replayed from the capture's timestamps the
// way the relay serialises them, which also gives the round trip. Drops later than `lastDropUs`
// (too late to be repaired within the run) are not counted.
RepairTimes RepairTimesFromCapture(const std::string& path, const ImpairmentProfile& up, const ImpairmentProfile& down,
                                   uint64_t lastDropUs) {
  RepairTimes times;
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < sizeof(kCaptureMagic) || data.compare(0, 8, std::string(kCaptureMagic, 8)) != 0) return times;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::map<std::pair<uint32_t, uint16_t>, uint64_t> dropped;  // packet -> time of its first drop
  std::vector<double> delays;
  struct Link {
    const ImpairmentProfile* profile;
    double freeUs = 0;
    std::vector<double> transitUs;  // of every datagram it carried
  } links[2] = {{&up, 0, {}}, {&down, 0, {}}};
  for (size_t at = sizeof(kCaptureMagic); at + kCaptureRecordHeaderSize <= data.size();) {
    const uint8_t direction = bytes[at];
    const uint8_t flags = bytes[at + 1];
    const uint32_t length = ReadBE32(bytes + at + 4);
    const uint64_t us = ReadBE64(bytes + at + 8);
    const uint8_t* datagram = bytes + at + kCaptureRecordHeaderSize;
    at += kCaptureRecordHeaderSize + length;
    if (at > data.size() || direction > 1) break;
    if (flags & kCaptureCorruptCopy) continue;
    Link& link = links[direction];
    double arrivalUs = double(us);
    if (!(flags & kCaptureDropped)) {
      if (link.profile->rateBitsPerSecond) {
        link.freeUs = std::max(double(us), link.freeUs) + double(length) * 8e6 / double(link.profile->rateBitsPerSecond);
        arrivalUs = link.freeUs;
      }
      arrivalUs += double(std::chrono::duration_cast<std::chrono::microseconds>(link.profile->delay).count());
      link.transitUs.push_back(arrivalUs - double(us));
    }
    if (direction != uint8_t(RelayDirection::BtoA) || length < kSeqNumOffset + 2 ||
        !IS_PACKET_TYPE_STREAM_DATA(datagram[1]))
      continue;
    const std::pair<uint32_t, uint16_t> packet{NetOrderT<uint32_t>::At(datagram + kStreamIdOffset),
                                               NetOrderT<uint16_t>::At(datagram + kSeqNumOffset)};
    if (flags & kCaptureDropped) {
      if (us <= lastDropUs) dropped.emplace(packet, us);
      continue;
    }
    const auto drop = dropped.find(packet);
    if (drop == dropped.end()) continue;
    delays.push_back((arrivalUs - double(drop->second)) / 1000);
    dropped.erase(drop);
  }
  if (!links[0].transitUs.empty() && !links[1].transitUs.empty())
    times.roundTripMs = (Median(links[0].transitUs) + Median(links[1].transitUs)) / 1000;
  times.repaired = delays.size();
  times.unrepaired = dropped.size();
  if (delays.empty() && dropped.empty()) return times;
  std::sort(delays.begin(), delays.end());
  const size_t total = delays.size() + dropped.size();
  const auto quantile = [&](double q) {
    const size_t index = std::min(total - 1, size_t(q * double(total - 1) + 0.5));
    return index < delays.size() ? delays[index] : std::numeric_limits<double>::infinity();
  };
  times.medianMs = quantile(0.5);
  times.p90Ms = quantile(0.9);
  return times;
}

struct BenchOptions {
  enum Mode { Matrix, LossTable, Satellite, Completion } mode = Matrix;
  bool quick = false;
  int only = -1;  // with --completion: the one scenario to run (from 0)
  double seconds = 0;
  int repeat = 0;  // 0: the mode's
  int jobs = 0;    // 0: the mode's
  std::string json;
  std::string kcptunDir = "/usr/bin";
  std::string satelliteIni = QV_SOURCE_DIR "/quorvel-satellite.ini";
  std::vector<std::string> transports;
  std::string caseFilter;  // only the cases whose name holds it
  // Instead of the matrix's: stream counts, loss in percent, rates in Mbit/s (0: none).
  std::vector<double> streams;
  std::vector<double> losses;
  std::vector<double> rates;
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

std::vector<double> ParseList(const std::string& text) {
  std::vector<double> values;
  for (const std::string& item : SplitList(text)) values.push_back(std::atof(item.c_str()));
  return values;
}

class Bench {
 public:
  Bench(const BenchOptions& options, const PipelineSettings& satellite)
      : m_options(options), m_satellite(satellite) {}

  Result Run(Transport transport, const Config& config) {
    Result result;
    result.transport = transport;
    result.config = config;
    try {
      TcpTraffic traffic(TcpTraffic::Http);
      if (transport == Transport::Direct)
        Measure(traffic, traffic.OriginEndpoint(), config, result, {}, {});
      else if (IsKcptun(transport))
        RunKcptun(traffic, transport, config, result);
      else
        RunOurs(traffic, transport, config, result);
    } catch (const std::exception& e) {
      result.error = e.what();
    }
    return result;
  }

 private:
  // Our client end is the relay's A side and downloads; the far end stands in for the server.
  // The satellite configuration is the file as it stands on the client end (its output limit is
  // the uplink's); every other limit is the link's rate in its direction.
  PipelineSettings Settings(Transport transport, const Config& config, bool clientEnd) const {
    PipelineSettings s = transport == Transport::OursTuned       ? PipelineSettings::TunedForFastLink()
                         : transport == Transport::OursSatellite ? m_satellite
                                                                 : PipelineSettings::FromOptions(::Options);
    if (transport != Transport::OursSatellite || !clientEnd)
      s.outputBitrateLimit = uint32_t(clientEnd ? config.upBps : config.downBps);
    if (config.compressionLevel >= -1) s.compressionLevel = config.compressionLevel;
    // The client's login measures the round trip; the loss handler times its repeats by it.
    if (config.delayMs) s.roundTripMs = 2 * config.delayMs;
    // The client ships with the observers on: their message ends push the data out.
    s.httpObservers = true;
    return s;
  }

  void RunOurs(TcpTraffic& traffic, Transport transport, const Config& config, Result& result) {
    E2eHarnessOptions options;
    options.client = Settings(transport, config, true);
    options.server = Settings(transport, config, false);
    options.aToB = UpProfile(config);
    options.bToA = DownProfile(config);
    options.seed = 7;
    std::optional<TempDir> dir;
    if (config.watchRepairs) {
      dir.emplace();
      options.capturePath = dir->File("relay.cap");
    }
    uint64_t runEndUs = 0;
    {
      E2eHarness harness(options, traffic.OriginEndpoint());
      const auto start = std::chrono::steady_clock::now();
      Measure(traffic, harness.Entry(), config, result, [&harness] { return harness.Client().WorkerCpuSeconds(); },
              [&harness] { return harness.Server().WorkerCpuSeconds(); });
      runEndUs = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                              .count());
      result.queueDrops = harness.Relay().GetCounters(RelayDirection::BtoA).droppedRate;
      const std::string fatal = harness.FatalErrors();
      if (!fatal.empty() && result.error.empty()) result.error = fatal;
    }
    // A drop in the last three seconds may still be waiting for its repair when the run ends.
    if (config.watchRepairs && runEndUs > 3000000) {
      result.repairs = RepairTimesFromCapture(options.capturePath, options.aToB, options.bToA, runEndUs - 3000000);
      if (result.repairs.roundTripMs >= 0)
        result.repairs.boundMs = 2 * result.repairs.roundTripMs + options.client.lossHandlerLossReqDelayTimeMs;
    }
  }

  void RunKcptun(TcpTraffic& traffic, Transport transport, const Config& config, Result& result) {
    const uint16_t serverPort = FreeUdpPort();
    const uint16_t clientPort = ClosedLoopbackPort();
    std::vector<std::string> common = {"--crypt", "none", "--nocomp", "--ds", "0", "--ps", "0", "--quiet"};
    if (transport == Transport::KcptunTuned) {
      for (const char* arg : {"--mode", "fast3", "--sndwnd", "4096", "--rcvwnd", "4096", "--sockbuf", "16777216"})
        common.push_back(arg);
    }
    std::vector<std::string> serverArgv = {m_options.kcptunDir + "/kcptun-server", "-l",
                                           "127.0.0.1:" + std::to_string(serverPort), "-t",
                                           "127.0.0.1:" + std::to_string(traffic.OriginEndpoint().port())};
    serverArgv.insert(serverArgv.end(), common.begin(), common.end());
    ChildProcess server(serverArgv, ChildProcess::DiscardOutput);
    ImpairmentRelay::Options relayOptions;
    relayOptions.target = udp::endpoint(boost::asio::ip::address_v4::loopback(), serverPort);
    relayOptions.seed = 7;
    relayOptions.aToB = UpProfile(config);
    relayOptions.bToA = DownProfile(config);
    ImpairmentRelay relay(relayOptions);
    relay.Start();
    std::vector<std::string> clientArgv = {m_options.kcptunDir + "/kcptun-client", "-l",
                                           "127.0.0.1:" + std::to_string(clientPort), "-r",
                                           "127.0.0.1:" + std::to_string(relay.listenEndpoint().port())};
    clientArgv.insert(clientArgv.end(), common.begin(), common.end());
    ChildProcess client(clientArgv, ChildProcess::DiscardOutput);
    if (server.pid() <= 0 || client.pid() <= 0 || !WaitListening(clientPort, 3000)) {
      result.error = "kcptun did not start";
      return;
    }
    const tcp::endpoint entry(boost::asio::ip::address_v4::loopback(), clientPort);
    const pid_t clientPid = client.pid(), serverPid = server.pid();
    Measure(traffic, entry, config, result, [clientPid] { return ChildCpu(clientPid); },
            [serverPid] { return ChildCpu(serverPid); });
    result.queueDrops = relay.GetCounters(RelayDirection::BtoA).droppedRate;
    relay.Stop();
  }

  // Runs the downloads through `entry` for the run time and fills goodput and CPU.
  void Measure(TcpTraffic& traffic, const tcp::endpoint& entry, const Config& config, Result& result,
               const std::function<double()>& clientCpu, const std::function<double()>& farCpu) {
    const double cpu0 = ProcessCpu();
    const double client0 = clientCpu ? clientCpu() : 0;
    const double far0 = farCpu ? farCpu() : 0;
    const TrafficReport report = traffic.RunFor(entry, Downloads(config), config.runMs);
    const double client1 = clientCpu ? clientCpu() : 0;
    const double far1 = farCpu ? farCpu() : 0;
    const double cpu1 = ProcessCpu();
    result.seconds = report.seconds;
    result.bytes = report.received;
    if (clientCpu) {
      result.clientCpu = client1 - client0;
      result.farCpu = far1 - far0;
    }
    // kcptun's processes are not ours: they join the run's total.
    result.totalCpu = (cpu1 - cpu0) + (IsKcptun(result.transport) ? result.TransportCpu() : 0);
    if (!report.ok) result.error = report.message;
  }

  const BenchOptions& m_options;
  PipelineSettings m_satellite;
};

// One run as a line of text, from the process that ran it to the one that collects.
std::string Serialize(const Result& r) {
  std::ostringstream out;
  out.precision(17);
  out << r.seconds << ' ' << r.bytes << ' ' << r.clientCpu << ' ' << r.farCpu << ' ' << r.totalCpu << ' '
      << r.repairs.repaired << ' ' << r.repairs.unrepaired << ' ' << r.repairs.medianMs << ' ' << r.repairs.p90Ms
      << ' ' << r.queueDrops << ' ' << r.repairs.roundTripMs << ' ' << r.repairs.boundMs << ' ';
  // The parent reads the pipe only after the run's process ended: the whole line must fit the pipe's
  // buffer, or the process would wait on it for ever. The tables show 200 characters at most.
  for (char c : r.error.substr(0, 1000)) out << (c == '\n' ? ' ' : c);
  return out.str();
}

void Deserialize(const std::string& text, Result& r) {
  std::istringstream in(text);
  std::string medianMs, p90Ms;
  if (!(in >> r.seconds >> r.bytes >> r.clientCpu >> r.farCpu >> r.totalCpu >> r.repairs.repaired >>
        r.repairs.unrepaired >> medianMs >> p90Ms >> r.queueDrops >> r.repairs.roundTripMs >> r.repairs.boundMs)) {
    r.error = "the run's process reported nothing";
    return;
  }
  r.repairs.medianMs = std::strtod(medianMs.c_str(), nullptr);
  r.repairs.p90Ms = std::strtod(p90Ms.c_str(), nullptr);
  std::getline(in, r.error);
  if (!r.error.empty() && r.error[0] == ' ') r.error.erase(0, 1);
}

struct RunSpec {
  Transport transport;
  size_t caseIndex;
};

// Runs every spec in a process of its own and returns the results in the specs' order. Runs
// bound by CPU (no rate limit) run alone; the others up to `jobs` at once.
std::vector<Result> RunAll(Bench& bench, const std::vector<Config>& cases, const std::vector<RunSpec>& specs,
                           int jobs) {
  std::vector<Result> results(specs.size());
  struct Running {
    size_t index;
    int fd;
  };
  std::map<pid_t, Running> running;
  const auto reap = [&](bool all) {
    while (!running.empty()) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) break;
      const auto it = running.find(pid);
      if (it == running.end()) continue;
      std::string text;
      char buffer[4096];
      ssize_t n;
      while ((n = read(it->second.fd, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(n));
      close(it->second.fd);
      Result& r = results[it->second.index];
      Deserialize(text, r);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        r.error = "the run's process ended with status " + std::to_string(status) + (r.error.empty() ? "" : ": ") + r.error;
      const Result& done = r;
      std::fprintf(stderr, "  %-15s %-40s %7.3f MB/s%s%s\n", TransportName(done.transport),
                   done.config.label.c_str(), done.Goodput(), done.error.empty() ? "" : "  ",
                   done.error.substr(0, 120).c_str());
      running.erase(it);
      if (!all) break;
    }
  };
  for (size_t i = 0; i < specs.size(); ++i) {
    const Config& config = cases[specs[i].caseIndex];
    results[i].transport = specs[i].transport;
    results[i].config = config;
    results[i].caseIndex = specs[i].caseIndex;
    const bool alone = !config.Limited();
    if (alone) reap(true);
    while (int(running.size()) >= std::max(1, jobs)) reap(false);
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0) {
      results[i].error = "pipe failed";
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string line = Serialize(bench.Run(specs[i].transport, config));
      for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(fds[1], line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      close(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      results[i].error = "fork failed";
      continue;
    }
    running.emplace(pid, Running{i, fds[0]});
    if (alone) reap(true);
  }
  reap(true);
  return results;
}

// The median of the runs of one transport on one case, and their spread.
struct Summary {
  int runs = 0;
  double goodput = kNone, goodputMin = kNone, goodputMax = kNone;
  double clientPerMB = kNone, farPerMB = kNone, totalPerMB = kNone;
  double repairMedianMs = kNone, repairP90Ms = kNone, repairBoundMs = kNone;
  uint64_t repaired = 0, unrepaired = 0;
  std::string error;
};


Summary Summarize(const std::vector<const Result*>& runs) {
  Summary s;
  std::vector<double> goodput, client, far, total, repairMedian, repairP90, repairBound;
  for (const Result* r : runs) {
    if (!r->error.empty() && s.error.empty()) s.error = r->error;
    goodput.push_back(r->Goodput());
    client.push_back(r->PerMB(r->clientCpu));
    far.push_back(r->PerMB(r->farCpu));
    total.push_back(r->PerMB(r->totalCpu));
    if (r->repairs.medianMs >= 0) {
      repairMedian.push_back(r->repairs.medianMs);
      repairP90.push_back(r->repairs.p90Ms);
      repairBound.push_back(r->repairs.boundMs);
    }
    s.repaired += r->repairs.repaired;
    s.unrepaired += r->repairs.unrepaired;
  }
  s.runs = int(runs.size());
  if (runs.empty()) return s;
  s.goodput = Median(goodput);
  s.goodputMin = *std::min_element(goodput.begin(), goodput.end());
  s.goodputMax = *std::max_element(goodput.begin(), goodput.end());
  s.clientPerMB = Median(client);
  s.farPerMB = Median(far);
  s.totalPerMB = Median(total);
  s.repairMedianMs = Median(repairMedian);
  s.repairP90Ms = Median(repairP90);
  s.repairBoundMs = Median(repairBound);
  return s;
}

std::string Format(const char* format, double value) {
  if (value < 0) return "-";
  if (std::isinf(value)) return "never";
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string Ratio(double a, double b) { return a < 0 || b <= 0 ? "-" : Format("%.2fx", a / b); }

std::string GoodputCell(const Summary& s) {
  if (s.runs == 0) return "";
  std::string cell = Format("%.2f", s.goodput);
  if (s.runs > 1) cell += " (" + Format("%.2f", s.goodputMin) + "-" + Format("%.2f", s.goodputMax) + ")";
  if (!s.error.empty()) cell += " !";
  return cell;
}

void PrintRow(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& cell : cells) line += " " + cell + " |";
  std::printf("%s\n", line.c_str());
}

void PrintHeader(const std::vector<std::string>& cells) {
  PrintRow(cells);
  std::vector<std::string> rule(cells.size(), "---");
  PrintRow(rule);
}

const char* TargetText(Target target) {
  switch (target) {
    case Target::None: return "";
    case Target::CpuBound: return "tuned >= 2x kcptun tuned; client CPU/MB <= 0.5x kcptun client's";
    case Target::Defaults: return "defaults: compare with the run before the change";
    case Target::Loss: return "tuned >= 0.9 MB/s";
    case Target::SatelliteRandom: return "satellite >= 1.0 MB/s and >= 1.3x kcptun tuned";
    case Target::SatelliteHtml: return "satellite >= 2x kcptun tuned";
  }
  return "";
}

// The summary of `t` in a case's summaries, or an empty one (no runs) when it was not measured.
const Summary& SummaryOf(const std::map<Transport, Summary>& s, Transport t) {
  static const Summary kEmpty;
  const auto it = s.find(t);
  return it == s.end() ? kEmpty : it->second;
}

// The row's target and whether this run met it ("" when it has none).
std::string TargetVerdict(Target target, const std::map<Transport, Summary>& s) {
  if (target == Target::None || target == Target::Defaults) return TargetText(target);
  const auto get = [&](Transport t) -> const Summary& { return SummaryOf(s, t); };
  const Summary &tuned = get(Transport::OursTuned), &satellite = get(Transport::OursSatellite),
                &kcpTuned = get(Transport::KcptunTuned);
  std::vector<std::string> misses;
  bool unknown = false;
  const auto atLeast = [&](const std::string& what, double value, double bound) {
    if (value < 0 || bound < 0) {
      unknown = true;
      return;
    }
    if (value < bound) misses.push_back(what + " " + Format("%.2f", value) + " < " + Format("%.2f", bound));
  };
  const auto timesKcptun = [&](double factor) { return kcpTuned.goodput < 0 ? kNone : factor * kcpTuned.goodput; };
  switch (target) {
    case Target::SatelliteRandom:
      atLeast("satellite MB/s", satellite.goodput, 1.0);
      atLeast("satellite", satellite.goodput, timesKcptun(1.3));
      break;
    case Target::SatelliteHtml:
      atLeast("satellite", satellite.goodput, timesKcptun(2));
      break;
    case Target::Loss:
      atLeast("tuned MB/s", tuned.goodput, 0.9);
      break;
    case Target::CpuBound:
      atLeast("tuned", tuned.goodput, timesKcptun(2));
      if (tuned.clientPerMB < 0 || kcpTuned.clientPerMB < 0)
        unknown = true;
      else if (tuned.clientPerMB > kcpTuned.clientPerMB / 2)
        misses.push_back("client CPU/MB " + Format("%.4f", tuned.clientPerMB) + " > " +
                         Format("%.4f", kcpTuned.clientPerMB / 2));
      break;
    default:
      break;
  }
  std::string text = std::string(TargetText(target)) + ": ";
  if (misses.empty()) return text + (unknown ? "not all columns ran" : "met");
  text += "missed:";
  for (const std::string& miss : misses) text += " " + miss + ";";
  text.pop_back();
  return text;
}

// The tables of one collection of runs: goodput by case and transport with the ratios to kcptun
// tuned, CPU per MB of each end, and the repair times of the cases that watch them.
void PrintTables(const std::vector<Config>& cases, const std::vector<Transport>& transports,
                 const std::vector<Result>& results) {
  std::vector<std::map<Transport, Summary>> summaries(cases.size());
  for (size_t c = 0; c < cases.size(); ++c) {
    for (Transport t : transports) {
      std::vector<const Result*> runs;
      for (const Result& r : results)
        if (r.transport == t && r.caseIndex == c) runs.push_back(&r);
      if (!runs.empty()) summaries[c][t] = Summarize(runs);
    }
  }
  const auto has = [&](Transport t) { return std::find(transports.begin(), transports.end(), t) != transports.end(); };
  const bool ratios = has(Transport::KcptunTuned);

  std::printf("\nGoodput, MB/s of checked HTTP body bytes: median (lowest-highest) of the runs\n\n");
  std::vector<std::string> header = {"case"};
  for (Transport t : transports) header.push_back(TransportTitle(t));
  if (ratios) {
    if (has(Transport::OursTuned)) header.push_back("tuned / kcptun tuned");
    if (has(Transport::OursSatellite)) header.push_back("satellite / kcptun tuned");
  }
  header.push_back("target");
  PrintHeader(header);
  for (size_t c = 0; c < cases.size(); ++c) {
    const auto& s = summaries[c];
    const auto get = [&](Transport t) -> const Summary& { return SummaryOf(s, t); };
    std::vector<std::string> row = {cases[c].label};
    for (Transport t : transports) row.push_back(GoodputCell(get(t)));
    if (ratios) {
      const double kcp = get(Transport::KcptunTuned).goodput;
      if (has(Transport::OursTuned)) row.push_back(Ratio(get(Transport::OursTuned).goodput, kcp));
      if (has(Transport::OursSatellite)) row.push_back(Ratio(get(Transport::OursSatellite).goodput, kcp));
    }
    row.push_back(TargetVerdict(cases[c].target, s));
    PrintRow(row);
  }

  std::printf("\nCPU seconds per MB delivered, client end / far end (ours: each end's worker; kcptun: its two "
              "processes)\n\n");
  header = {"case"};
  for (Transport t : transports)
    if (t != Transport::Direct) header.push_back(TransportTitle(t));
  header.push_back("tuned client / kcptun tuned client");
  PrintHeader(header);
  for (size_t c = 0; c < cases.size(); ++c) {
    const auto& s = summaries[c];
    std::vector<std::string> row = {cases[c].label};
    for (Transport t : transports) {
      if (t == Transport::Direct) continue;
      const Summary& x = SummaryOf(s, t);
      row.push_back(x.runs ? Format("%.4f", x.clientPerMB) + " / " + Format("%.4f", x.farPerMB) : "");
    }
    const double tunedClient = s.count(Transport::OursTuned) ? s.at(Transport::OursTuned).clientPerMB : kNone;
    const double kcpClient = s.count(Transport::KcptunTuned) ? s.at(Transport::KcptunTuned).clientPerMB : kNone;
    row.push_back(Ratio(tunedClient, kcpClient));
    PrintRow(row);
  }

  bool anyRepairs = false;
  for (const Config& c : cases) anyRepairs |= c.watchRepairs;
  if (!anyRepairs) return;
  std::printf("\nFrom a drop to its delivery at the client end, ms: median / 90th percentile (drops repaired / "
              "never repaired, all runs; a drop never repaired counts as endless), and the bound on the median:\n"
              "two round trips (the relay's delay and queue, median of each way) and the client end's loss-request "
              "delay\n\n");
  header = {"case"};
  for (Transport t : transports)
    if (IsOurs(t)) header.push_back(TransportTitle(t));
  PrintHeader(header);
  for (size_t c = 0; c < cases.size(); ++c) {
    if (!cases[c].watchRepairs) continue;
    std::vector<std::string> row = {cases[c].label};
    for (Transport t : transports) {
      if (!IsOurs(t)) continue;
      const Summary& x = SummaryOf(summaries[c], t);
      std::string cell;
      if (x.runs) {
        cell = Format("%.0f", x.repairMedianMs) + " / " + Format("%.0f", x.repairP90Ms) + " (" +
               std::to_string(x.repaired) + " / " + std::to_string(x.unrepaired) + "), bound " +
               Format("%.0f", x.repairBoundMs);
        if (x.repairMedianMs >= 0 && x.repairBoundMs >= 0)
          cell += x.repairMedianMs < x.repairBoundMs ? " met" : " missed";
      }
      row.push_back(cell);
    }
    PrintRow(row);
  }
}

void WriteJson(const std::string& path, const std::vector<Result>& results) {
  std::ofstream out(path);
  out << "{\n  \"runs\": [\n";
  const auto number = [](double v) {
    if (std::isinf(v)) return std::string("1e300");
    std::ostringstream text;
    text << v;
    return text.str();
  };
  for (size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    const Config& c = r.config;
    out << "    {\"transport\": \"" << TransportName(r.transport) << "\", \"case\": \"" << c.label
        << "\", \"streams\": " << c.streams << ", \"content\": \"" << ContentName(c.content)
        << "\", \"loss\": " << c.loss << ", \"rate_bps\": " << c.downBps << ", \"up_rate_bps\": " << c.upBps
        << ", \"delay_ms\": " << c.delayMs << ", \"compression_level\": " << c.compressionLevel
        << ", \"run_ms\": " << c.runMs << ", \"seconds\": " << r.seconds << ", \"bytes\": " << r.bytes
        << ", \"goodput_MBps\": " << r.Goodput() << ", \"cpu_client_s\": " << r.clientCpu
        << ", \"cpu_far_s\": " << r.farCpu << ", \"cpu_total_s\": " << r.totalCpu
        << ", \"cpu_client_s_per_MB\": " << r.PerMB(r.clientCpu) << ", \"cpu_far_s_per_MB\": " << r.PerMB(r.farCpu)
        << ", \"cpu_total_s_per_MB\": " << r.PerMB(r.totalCpu) << ", \"link_queue_drops\": " << r.queueDrops;
    if (c.watchRepairs)
      out << ", \"repairs\": " << r.repairs.repaired << ", \"unrepaired\": " << r.repairs.unrepaired
          << ", \"repair_median_ms\": " << number(r.repairs.medianMs)
          << ", \"repair_p90_ms\": " << number(r.repairs.p90Ms) << ", \"round_trip_ms\": " << r.repairs.roundTripMs
          << ", \"repair_bound_ms\": " << r.repairs.boundMs;
    out << ", \"error\": \"";
    for (char ch : r.error.substr(0, 200)) out << (ch == '"' || ch == '\\' ? '\'' : (ch == '\n' ? ' ' : ch));
    out << "\"}" << (i + 1 < results.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
}

std::string RateName(uint64_t bps) {
  if (!bps) return "no limit";
  char text[32];
  std::snprintf(text, sizeof(text), "%g Mbit/s", double(bps) / 1e6);
  return text;
}

const char* DataName(Content content) { return content == Content::Random ? "incompressible" : "HTML-like"; }

std::string CaseLabel(const Config& c) {
  char text[160];
  std::snprintf(text, sizeof(text), "%u stream%s, %s, %s, %g %%%s", c.streams, c.streams == 1 ? "" : "s",
                DataName(c.content), RateName(c.downBps).c_str(), c.loss * 100,
                c.compressionLevel >= -1 ? (", CompressionLevel=" + std::to_string(c.compressionLevel)).c_str() : "");
  return text;
}

// 275 ms each way, 10 Mbit/s down and 1 Mbit/s up, 1 % loss each way.
Config SatelliteCase(Content content, int runMs) {
  Config c;
  c.streams = 1;
  c.content = content;
  c.loss = 0.01;
  c.downBps = 10000000;
  c.upBps = 1000000;
  c.delayMs = 275;
  c.watchRepairs = true;
  c.runMs = runMs;
  c.label = std::string("satellite, ") + DataName(content);
  c.target = content == Content::Random ? Target::SatelliteRandom : Target::SatelliteHtml;
  return c;
}

// The cases of the loss-recovery table and of their targets.
std::vector<Config> LossCases(double seconds) {
  const auto ms = [&](int defaultMs) { return seconds > 0 ? int(seconds * 1000) : defaultMs; };
  std::vector<Config> cases;
  const auto add = [&](uint32_t streams, double loss, uint64_t rate, int runMs, Target target,
                       int compressionLevel = -2, bool watchRepairs = false) {
    Config c;
    c.streams = streams;
    c.loss = loss;
    c.downBps = c.upBps = rate;
    c.compressionLevel = compressionLevel;
    c.watchRepairs = watchRepairs;
    c.runMs = runMs;
    c.target = target;
    c.label = CaseLabel(c);
    cases.push_back(c);
  };
  add(1, 0, 0, ms(3000), Target::None);
  add(1, 0, 0, ms(3000), Target::CpuBound, 0);
  add(1, 0.01, 0, ms(3000), Target::Defaults);
  add(1, 0.05, 0, ms(3000), Target::Defaults);
  add(1, 0, 10000000, ms(6000), Target::None);
  add(1, 0.05, 10000000, ms(6000), Target::None);
  for (uint32_t streams : {8u, 64u})
    for (double loss : {0.05, 0.10, 0.20}) add(streams, loss, 10000000, ms(10000), Target::Loss, -2, true);
  cases.push_back(SatelliteCase(Content::Random, ms(15000)));
  cases.push_back(SatelliteCase(Content::Html, ms(15000)));
  return cases;
}

// Every transport in `transports` on every case, `repeat` times, the runs of one case together.
std::vector<RunSpec> Specs(const std::vector<Config>& cases, const std::vector<Transport>& transports, int repeat) {
  std::vector<RunSpec> specs;
  // The CPU-bound runs first, one at a time, then the limited ones side by side.
  for (bool limited : {false, true})
    for (size_t c = 0; c < cases.size(); ++c)
      if (cases[c].Limited() == limited)
        for (int i = 0; i < repeat; ++i)
          for (Transport t : transports) specs.push_back({t, c});
  return specs;
}

// One completion scenario: every download must arrive whole within `limitMs`.
struct CompletionScenario {
  const char* name;
  uint32_t streams;
  uint64_t bytes;
  Content content;
  uint32_t bitsPerSecond;  // the output limit of both ends; 0: none
  int limitMs;
};

int RunCompletionScenarios(int only) {
  const std::vector<CompletionScenario> scenarios = {
      {"8 x 300 kB HTML behind the default 50 kbit/s", 8, 300000, Content::Html, 50000, 300000},
      {"64 x 20 kB HTML behind the default 50 kbit/s", 64, 20000, Content::Html, 50000, 300000},
      {"512 x 256 kB random, no limit, default pools", 512, 256000, Content::Random, 0, 300000},
  };
  int failures = 0;
  for (size_t index = 0; index < scenarios.size(); ++index) {
    if (only >= 0 && size_t(only) != index) continue;
    const CompletionScenario& c = scenarios[index];
    E2eHarnessOptions options;
    options.client = options.server = PipelineSettings::FromOptions(::Options);
    for (PipelineSettings* s : {&options.client, &options.server}) {
      s->httpObservers = true;
      s->outputBitrateLimit = c.bitsPerSecond;
    }
    std::vector<Transfer> transfers;
    for (uint32_t i = 0; i < c.streams; ++i) transfers.push_back({c.bytes + i, c.content, 300 + i});
    TcpTraffic traffic(TcpTraffic::Http);
    const E2eOutcome outcome = RunE2e(options, traffic, transfers, 30000, c.limitMs, 30000);
    // Every body whole and checked, then its end; every stream ended; every block back.
    const std::string problems = outcome.Problems();
    const bool ok = problems.empty();
    failures += !ok;
    // Streams that a time-out or a break ended before both their directions had: with every body
    // whole, these waited too long for the far end's end of the stream (behind its limit).
    const uint64_t closed = outcome.client.streamsClosed + outcome.server.streamsClosed;
    std::printf("%-48s %s in %.1f s, %.2f MB checked, %llu streams closed before both ends were through\n", c.name,
                ok ? "complete" : "FAILED", outcome.traffic.seconds, double(outcome.traffic.received) / kMB,
                (unsigned long long)closed);
    if (!ok) std::printf("    %s\n    %s\n", problems.substr(0, 600).c_str(), outcome.describe.substr(0, 600).c_str());
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}


}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--completion") {
      options.mode = BenchOptions::Completion;
    } else if (arg == "--loss-table") {
      options.mode = BenchOptions::LossTable;
    } else if (arg == "--satellite") {
      options.mode = BenchOptions::Satellite;
    } else if (arg == "--only" && hasValue) {
      options.only = std::atoi(argv[++i]);
    } else if (arg == "--json" && hasValue) {
      options.json = argv[++i];
    } else if (arg == "--seconds" && hasValue) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--repeat" && hasValue) {
      options.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--jobs" && hasValue) {
      options.jobs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--kcptun-dir" && hasValue) {
      options.kcptunDir = argv[++i];
    } else if (arg == "--satellite-ini" && hasValue) {
      options.satelliteIni = argv[++i];
    } else if (arg == "--case" && hasValue) {
      options.caseFilter = argv[++i];
    } else if (arg == "--transports" && hasValue) {
      options.transports = SplitList(argv[++i]);
    } else if (arg == "--streams" && hasValue) {
      options.streams = ParseList(argv[++i]);
    } else if (arg == "--loss" && hasValue) {
      options.losses = ParseList(argv[++i]);
    } else if (arg == "--rate" && hasValue) {
      options.rates = ParseList(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--seconds S] [--streams N,..] [--loss PERCENT,..] [--rate MBITS,..]\n"
                   "          | --loss-table | --satellite | --completion [--only N]\n"
                   "          [--json FILE] [--repeat N] [--jobs N] [--kcptun-dir DIR] [--satellite-ini FILE]\n"
                   "          [--case TEXT]\n"
                   "          [--transports ours-default,ours-tuned,ours-satellite,kcptun-default,kcptun-tuned]\n",
                   argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // The observers' "Req"/"Res" lines of thousands of streams would drown the table.
  g_logfile.SetMaxLevel(LOG_LEVEL_BASIC);
  ComprDecompr::InitDictionaries();
  if (options.mode == BenchOptions::Completion) return RunCompletionScenarios(options.only);

  std::vector<Transport> transports = kAllTransports;
  if (!options.transports.empty()) {
    transports.clear();
    for (const std::string& name : options.transports) {
      bool known = false;
      for (Transport t : kAllTransports) {
        if (name == TransportName(t)) {
          transports.push_back(t);
          known = true;
        }
      }
      if (!known) {
        std::fprintf(stderr, "unknown transport \"%s\"\n", name.c_str());
        return 2;
      }
    }
  }
  const bool haveKcptun = access((options.kcptunDir + "/kcptun-server").c_str(), X_OK) == 0 &&
                          access((options.kcptunDir + "/kcptun-client").c_str(), X_OK) == 0;
  if (!haveKcptun) {
    std::fprintf(stderr, "kcptun not found in %s: its columns stay empty\n", options.kcptunDir.c_str());
    transports.erase(std::remove_if(transports.begin(), transports.end(), IsKcptun), transports.end());
  }

  // The satellite configuration as the program would load it.
  PipelineSettings satellite;
  if (std::find(transports.begin(), transports.end(), Transport::OursSatellite) != transports.end()) {
    try {
      satellite = PipelineSettings::FromConfigFile(options.satelliteIni);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 2;
    }
  }

  std::vector<Config> cases;
  std::vector<RunSpec> specs;
  int repeat = options.repeat;
  int jobs = options.jobs;
  // The columns in one order whatever the order asked in.
  std::vector<Transport> ordered;
  for (Transport t : kAllTransports)
    if (std::find(transports.begin(), transports.end(), t) != transports.end()) ordered.push_back(t);
  transports = ordered;
  if (options.mode == BenchOptions::LossTable || options.mode == BenchOptions::Satellite) {
    if (!repeat) repeat = 3;
    if (!jobs) jobs = 5;
    if (options.mode == BenchOptions::LossTable) {
      cases = LossCases(options.seconds);
    } else {
      const int runMs = options.seconds > 0 ? int(options.seconds * 1000) : 15000;
      cases = {SatelliteCase(Content::Random, runMs), SatelliteCase(Content::Html, runMs)};
    }
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [&](const Config& c) { return c.label.find(options.caseFilter) == std::string::npos; }),
                cases.end());
    specs = Specs(cases, transports, repeat);
  } else {
    if (!repeat) repeat = 1;
    if (!jobs) jobs = 3;
    const int runMs = int((options.seconds > 0 ? options.seconds : (options.quick ? 1.0 : 2.0)) * 1000);
    std::vector<uint32_t> streams = options.quick ? std::vector<uint32_t>{1, 8} : std::vector<uint32_t>{1, 8, 64};
    std::vector<double> losses = options.quick ? std::vector<double>{0, 0.05} : std::vector<double>{0, 0.01, 0.05, 0.20};
    std::vector<uint64_t> rates = options.quick ? std::vector<uint64_t>{0} : std::vector<uint64_t>{0, 10000000};
    if (!options.streams.empty()) streams.assign(options.streams.begin(), options.streams.end());
    if (!options.losses.empty()) {
      losses.clear();
      for (double percent : options.losses) losses.push_back(percent / 100);
    }
    if (!options.rates.empty()) {
      rates.clear();
      for (double mbits : options.rates) rates.push_back(uint64_t(mbits * 1e6));
    }
    for (uint32_t n : streams)
      for (Content content : {Content::Html, Content::Random})
        for (uint64_t rate : rates)
          for (double loss : losses) {
            Config c;
            c.streams = n;
            c.content = content;
            c.loss = loss;
            c.downBps = c.upBps = rate;
            c.runMs = runMs;
            c.label = CaseLabel(c);
            cases.push_back(c);
          }
    specs = Specs(cases, transports, repeat);
    // Direct TCP cannot be impaired on loopback: only the cases without loss or limit.
    for (size_t c = 0; c < cases.size(); ++c)
      if (!cases[c].Limited() && cases[c].loss == 0)
        for (int i = 0; i < repeat; ++i) specs.insert(specs.begin(), RunSpec{Transport::Direct, c});
    transports.insert(transports.begin(), Transport::Direct);
  }

  const auto start = std::chrono::steady_clock::now();
  Bench bench(options, satellite);
  const std::vector<Result> results = RunAll(bench, cases, specs, jobs);
  PrintTables(cases, transports, results);
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("\n%zu runs (%d of each transport on each case; runs behind a limit %d at a time) in %.0f s. "
              "\"!\" marks a case where a run reported an error (in the JSON).\n",
              results.size(), repeat, jobs, total);
  for (const Result& r : results)
    if (!r.error.empty())
      std::printf("    %s, %s: %s\n", TransportName(r.transport), r.config.label.c_str(), r.error.substr(0, 160).c_str());
  if (!options.json.empty()) WriteJson(options.json, results);
  return 0;
}
