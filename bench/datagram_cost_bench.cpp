// What each end's worker pays per datagram and per MB on a bulk download with compression off:
// one HTTP download of incompressible data through the two ends back to back on loopback
// (no loss, no rate limit, the settings tuned for a fast link, CompressionLevel=0), for a fixed
// time. The client end is the product: it reads the data datagrams and writes the TCP stream;
// the server end stands in for the server and does the sending half.
//
// Counters: goodput (MB/s), each end's worker CPU in microseconds per datagram it read or sent
// and in milliseconds per MB delivered. Pair it with `strace -c -f` for system calls per datagram.
//
//   qv_datagram_cost_bench [--benchmark_filter=...]   (QV_COST_SECONDS: run time, default 5)

#include "tests/support/e2e_harness.h"
#include "tests/support/tcp_traffic.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

int RunMs() {
  const char* text = std::getenv("QV_COST_SECONDS");
  const double seconds = text ? std::atof(text) : 5.0;
  return int((seconds > 0 ? seconds : 5.0) * 1000);
}

void BM_DownloadCost(benchmark::State& state) {
  const int32_t level = int32_t(state.range(0));
  TcpTraffic traffic(TcpTraffic::Http);
  for (auto _ : state) {
    E2eHarnessOptions options;
    options.client = options.server = PipelineSettings::TunedForFastLink();
    options.client.compressionLevel = options.server.compressionLevel = level;
    options.client.httpObservers = options.server.httpObservers = true;
    E2eHarness harness(options, traffic.OriginEndpoint());
    const E2eEnd::Counters client0 = harness.Client().GetCounters();
    const E2eEnd::Counters server0 = harness.Server().GetCounters();
    const double clientCpu0 = harness.Client().WorkerCpuSeconds();
    const double serverCpu0 = harness.Server().WorkerCpuSeconds();
    const TrafficReport report =
        traffic.RunFor(harness.Entry(), {{1ull << 40, Content::Random, 100}}, RunMs(), 10000);
    const double clientCpu = harness.Client().WorkerCpuSeconds() - clientCpu0;
    const double serverCpu = harness.Server().WorkerCpuSeconds() - serverCpu0;
    const E2eEnd::Counters client1 = harness.Client().GetCounters();
    const E2eEnd::Counters server1 = harness.Server().GetCounters();
    const std::string fatal = harness.FatalErrors();
    harness.Stop();
    if (!report.ok || !fatal.empty() || report.received == 0) {
      state.SkipWithError((report.message + " " + fatal).c_str());
      return;
    }
    state.SetIterationTime(report.seconds);
    const double mb = double(report.received) / 1e6;
    const double clientDatagrams = double((client1.udpIn - client0.udpIn) + (client1.udpOut - client0.udpOut));
    const double serverDatagrams = double((server1.udpIn - server0.udpIn) + (server1.udpOut - server0.udpOut));
    state.counters["MBps"] = mb / report.seconds;
    state.counters["client_us_per_dgram"] = clientDatagrams > 0 ? clientCpu * 1e6 / clientDatagrams : 0;
    state.counters["server_us_per_dgram"] = serverDatagrams > 0 ? serverCpu * 1e6 / serverDatagrams : 0;
    state.counters["client_ms_per_MB"] = clientCpu * 1e3 / mb;
    state.counters["server_ms_per_MB"] = serverCpu * 1e3 / mb;
    state.counters["client_in"] = double(client1.udpIn - client0.udpIn);
    state.counters["client_out"] = double(client1.udpOut - client0.udpOut);
    state.counters["server_in"] = double(server1.udpIn - server0.udpIn);
    state.counters["server_out"] = double(server1.udpOut - server0.udpOut);
  }
}

}  // namespace

// Argument: the compression level of both ends (0: stored blocks, zlib only copies).
BENCHMARK(BM_DownloadCost)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
