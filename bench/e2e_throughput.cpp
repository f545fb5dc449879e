// End-to-end throughput baseline: bulk HTTP downloads through our two pipelines back to back over
// UDP, side by side with the same downloads over a direct loopback TCP connection and over kcptun,
// whose UDP goes through the same impairment relay as ours.
//
//   qv_e2e_throughput [--quick] [--json FILE] [--seconds S] [--kcptun-dir DIR]
//
// Every run lasts a fixed time; goodput is the checked body bytes the clients read in that time,
// CPU is the CPU time the transport used (both ends' workers for ours, the two kcptun processes
// for kcptun) and the whole benchmark process's plus kcptun's (driver and relay included), each
// per MB delivered. The table goes to standard output, every run as JSON to the file.

#include "common/data_comprdecompr.h"
#include "quorvel/options.h"
#include "support/logfile.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/tcp_traffic.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

constexpr double kMB = 1e6;
// Each stream asks for far more than it can get in a run: the run ends by the clock.
constexpr uint64_t kDownloadBytes = 1ull << 40;

enum class Transport { Direct, Kcptun, OursDefault, OursTuned };

const char* TransportName(Transport t) {
  switch (t) {
    case Transport::Direct: return "direct";
    case Transport::Kcptun: return "kcptun";
    case Transport::OursDefault: return "ours-default";
    case Transport::OursTuned: return "ours-tuned";
  }
  return "?";
}

struct Config {
  uint32_t streams;
  Content content;
  double loss;
  uint64_t rateBps;  // 0: no limit
};

struct Result {
  Transport transport = Transport::Direct;
  Config config{};
  double seconds = 0;
  uint64_t bytes = 0;
  double transportCpu = -1;  // -1: none of its own (direct TCP)
  double totalCpu = 0;
  std::string error;

  double Goodput() const { return seconds > 0 ? double(bytes) / kMB / seconds : 0; }
  double PerMB(double cpu) const { return bytes > 0 && cpu >= 0 ? cpu / (double(bytes) / kMB) : -1; }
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

ImpairmentProfile LinkProfile(const Config& c) {
  ImpairmentProfile p;
  p.loss = c.loss;
  p.rateBitsPerSecond = c.rateBps;
  return p;
}

std::vector<Transfer> Downloads(const Config& c) {
  std::vector<Transfer> transfers;
  for (uint32_t i = 0; i < c.streams; ++i) transfers.push_back({kDownloadBytes, c.content, 100 + i});
  return transfers;
}

struct BenchOptions {
  bool quick = false;
  double seconds = 0;
  std::string json;
  std::string kcptunDir = "/usr/bin";
  // Instead of the matrix's: stream counts, loss in percent, rates in Mbit/s (0: none).
  std::vector<double> streams;
  std::vector<double> losses;
  std::vector<double> rates;
};

std::vector<double> ParseList(const std::string& text) {
  std::vector<double> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atof(item.c_str()));
  return values;
}

class Bench {
 public:
  explicit Bench(const BenchOptions& options) : m_options(options) {
    m_runMs = int((options.seconds > 0 ? options.seconds : (options.quick ? 1.0 : 2.0)) * 1000);
  }

  Result Run(Transport transport, const Config& config) {
    Result result;
    result.transport = transport;
    result.config = config;
    TcpTraffic traffic(TcpTraffic::Http);
    switch (transport) {
      case Transport::Direct:
        Measure(traffic, traffic.OriginEndpoint(), config, result, {});
        break;
      case Transport::Kcptun:
        RunKcptun(traffic, config, result);
        break;
      case Transport::OursDefault:
      case Transport::OursTuned:
        RunOurs(traffic, transport, config, result);
        break;
    }
    return result;
  }

 private:
  // The same settings on both ends; the limit is the run's rate, the rest as named.
  static PipelineSettings Settings(Transport transport, const Config& config) {
    PipelineSettings s = transport == Transport::OursTuned ? PipelineSettings::TunedForFastLink()
                                                      : PipelineSettings::FromOptions(::Options);
    s.outputBitrateLimit = uint32_t(config.rateBps);
    // The client ships with the observers on: their message ends push the data out.
    s.httpObservers = true;
    return s;
  }

  void RunOurs(TcpTraffic& traffic, Transport transport, const Config& config, Result& result) {
    E2eHarnessOptions options;
    options.client = options.server = Settings(transport, config);
    options.aToB = options.bToA = LinkProfile(config);
    options.seed = 7;
    E2eHarness harness(options, traffic.OriginEndpoint());
    Measure(traffic, harness.Entry(), config, result,
            [&harness] { return harness.Client().WorkerCpuSeconds() + harness.Server().WorkerCpuSeconds(); });
    const std::string fatal = harness.FatalErrors();
    if (!fatal.empty() && result.error.empty()) result.error = fatal;
  }

  void RunKcptun(TcpTraffic& traffic, const Config& config, Result& result) {
    const uint16_t serverPort = FreeUdpPort();
    const uint16_t clientPort = ClosedLoopbackPort();
    const std::vector<std::string> common = {"--crypt", "none", "--nocomp", "--ds", "0", "--ps", "0", "--quiet"};
    std::vector<std::string> serverArgv = {m_options.kcptunDir + "/kcptun-server", "-l",
                                           "127.0.0.1:" + std::to_string(serverPort), "-t",
                                           "127.0.0.1:" + std::to_string(traffic.OriginEndpoint().port())};
    serverArgv.insert(serverArgv.end(), common.begin(), common.end());
    ChildProcess server(serverArgv, ChildProcess::DiscardOutput);
    ImpairmentRelay::Options relayOptions;
    relayOptions.target = udp::endpoint(boost::asio::ip::address_v4::loopback(), serverPort);
    relayOptions.seed = 7;
    relayOptions.aToB = relayOptions.bToA = LinkProfile(config);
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
    Measure(traffic, entry, config, result, [&] { return ChildCpu(server.pid()) + ChildCpu(client.pid()); });
    relay.Stop();
  }

  // Runs the downloads through `entry` for the run time and fills goodput and CPU.
  void Measure(TcpTraffic& traffic, const tcp::endpoint& entry, const Config& config, Result& result,
               const std::function<double()>& transportCpu) {
    const double cpu0 = ProcessCpu();
    const double transport0 = transportCpu ? transportCpu() : 0;
    const TrafficReport report = traffic.RunFor(entry, Downloads(config), m_runMs);
    const double transport1 = transportCpu ? transportCpu() : 0;
    const double cpu1 = ProcessCpu();
    result.seconds = report.seconds;
    result.bytes = report.received;
    result.transportCpu = transportCpu ? transport1 - transport0 : -1;
    result.totalCpu = (cpu1 - cpu0) + (transportCpu && result.transport == Transport::Kcptun ? transport1 - transport0 : 0);
    if (!report.ok) result.error = report.message;
  }

  BenchOptions m_options;
  int m_runMs;
};

std::string Rate(uint64_t bps) { return bps ? std::to_string(bps / 1000000) + "M" : "off"; }

std::string Cell(double value, int precision) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.*f", precision, value);
  return text;
}

std::string Ratio(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2fx", a / b);
  return text;
}

// Direct TCP on loopback is two orders of magnitude faster: a percentage reads better.
std::string Percent(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f%%", 100 * a / b);
  return text;
}

void WriteJson(const std::string& path, const std::vector<Result>& results, int runMs) {
  std::ofstream out(path);
  out << "{\n  \"run_seconds\": " << runMs / 1000.0 << ",\n  \"runs\": [\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    out << "    {\"transport\": \"" << TransportName(r.transport) << "\", \"streams\": " << r.config.streams
        << ", \"content\": \"" << ContentName(r.config.content) << "\", \"loss\": " << r.config.loss
        << ", \"rate_bps\": " << r.config.rateBps << ", \"seconds\": " << r.seconds << ", \"bytes\": " << r.bytes
        << ", \"goodput_MBps\": " << r.Goodput() << ", \"cpu_transport_s\": " << r.transportCpu
        << ", \"cpu_total_s\": " << r.totalCpu << ", \"cpu_transport_s_per_MB\": " << r.PerMB(r.transportCpu)
        << ", \"cpu_total_s_per_MB\": " << r.PerMB(r.totalCpu) << ", \"error\": \"";
    for (char c : r.error.substr(0, 200)) out << (c == '"' || c == '\\' ? '\'' : (c == '\n' ? ' ' : c));
    out << "\"}" << (i + 1 < results.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--json" && i + 1 < argc) {
      options.json = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--kcptun-dir" && i + 1 < argc) {
      options.kcptunDir = argv[++i];
    } else if (arg == "--streams" && i + 1 < argc) {
      options.streams = ParseList(argv[++i]);
    } else if (arg == "--loss" && i + 1 < argc) {
      options.losses = ParseList(argv[++i]);
    } else if (arg == "--rate" && i + 1 < argc) {
      options.rates = ParseList(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--json FILE] [--seconds S] [--kcptun-dir DIR]\n"
                   "          [--streams N,..] [--loss PERCENT,..] [--rate MBITS,..]\n",
                   argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // The observers' "Req"/"Res" lines of thousands of streams would drown the table.
  g_logfile.SetMaxLevel(LOG_LEVEL_BASIC);
  ComprDecompr::InitDictionaries();
  const bool haveKcptun = access((options.kcptunDir + "/kcptun-server").c_str(), X_OK) == 0 &&
                          access((options.kcptunDir + "/kcptun-client").c_str(), X_OK) == 0;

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
  const std::vector<Content> contents = {Content::Html, Content::Random};

  Bench bench(options);
  std::vector<Result> results;
  // Direct TCP cannot be impaired on loopback: once per stream count and content, shown in every row.
  std::map<std::pair<uint32_t, Content>, Result> direct;
  const auto start = std::chrono::steady_clock::now();

  std::printf("%-7s %-6s %-5s %-4s | %9s | %9s %7s | %9s %7s %7s %7s | %9s %7s %7s %7s\n", "streams", "data", "loss",
              "rate", "direct", "kcptun", "cpu/MB", "default", "cpu/MB", "xkcp", "%tcp", "tuned", "cpu/MB", "xkcp",
              "%tcp");
  for (uint32_t n : streams) {
    for (Content content : contents) {
      const Config base{n, content, 0, 0};
      direct.emplace(std::make_pair(n, content), bench.Run(Transport::Direct, base));
      results.push_back(direct.at({n, content}));
      for (uint64_t rate : rates) {
        for (double loss : losses) {
          const Config config{n, content, loss, rate};
          const Result& tcp = direct.at({n, content});
          std::optional<Result> kcp;
          if (haveKcptun) {
            kcp = bench.Run(Transport::Kcptun, config);
            results.push_back(*kcp);
          }
          const Result ours = bench.Run(Transport::OursDefault, config);
          results.push_back(ours);
          const Result tuned = bench.Run(Transport::OursTuned, config);
          results.push_back(tuned);
          const double kcpGoodput = kcp ? kcp->Goodput() : -1;
          std::printf("%-7u %-6s %4.0f%% %-4s | %9.2f | %9s %7s | %9.2f %7s %7s %7s | %9.2f %7s %7s %7s\n", n,
                      ContentName(content), loss * 100, Rate(rate).c_str(), tcp.Goodput(),
                      kcp ? Cell(kcpGoodput, 2).c_str() : "-", kcp ? Cell(kcp->PerMB(kcp->transportCpu), 4).c_str() : "-",
                      ours.Goodput(), Cell(ours.PerMB(ours.transportCpu), 4).c_str(),
                      Ratio(ours.Goodput(), kcpGoodput).c_str(), Percent(ours.Goodput(), tcp.Goodput()).c_str(),
                      tuned.Goodput(), Cell(tuned.PerMB(tuned.transportCpu), 4).c_str(),
                      Ratio(tuned.Goodput(), kcpGoodput).c_str(), Percent(tuned.Goodput(), tcp.Goodput()).c_str());
          for (const Result* r : std::initializer_list<const Result*>{kcp ? &*kcp : nullptr, &ours, &tuned}) {
            if (r && !r->error.empty())
              std::printf("    %s: %s\n", TransportName(r->transport), r->error.substr(0, 160).c_str());
          }
          std::fflush(stdout);
        }
      }
    }
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("\nMB/s of checked HTTP body bytes per run of %.1f s; cpu/MB: CPU seconds of the transport per MB\n"
              "(both workers for ours, both processes for kcptun); xkcp: goodput over kcptun's; %%tcp: goodput "
              "as a share of direct TCP's.\n%s%zu runs in %.0f s\n",
              options.seconds > 0 ? options.seconds : (options.quick ? 1.0 : 2.0),
              haveKcptun ? "" : "kcptun not found: its columns are empty.\n", results.size(), total);
  if (!options.json.empty()) WriteJson(options.json, results, int((options.seconds > 0 ? options.seconds : (options.quick ? 1.0 : 2.0)) * 1000));
  return 0;
}
