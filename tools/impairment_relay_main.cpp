// qv_impairment_relay: the impairment relay as a program, so that benchmark scripts can put any
// UDP peer pair (ours, kcptun's) through the same impairment.
//
// Prints "listening <address>:<port>" once bound, then runs until SIGINT or SIGTERM (or
// --duration) and prints the counters of both directions as one JSON line. SIGUSR1 prints the
// same line at once and keeps relaying, so that a benchmark can take the wire bytes of each run
// without restarting the relay between them. The line also names when the relay started on the
// monotonic clock ("start_monotonic_us"), the zero of its capture's times. SIGUSR2 takes the link
// down (every datagram of both directions dropped) or brings it back, and prints "link down" or
// "link up" once done: a fading link, when a test wants it.

#include "tools/impairment_options.h"
#include "tools/impairment_relay.h"

#include <boost/asio/signal_set.hpp>
#include <boost/program_options.hpp>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace po = boost::program_options;
using boost::asio::ip::udp;

namespace {

const char* kUsageHead = R"(Usage: qv_impairment_relay --target HOST:PORT [options]

Relays UDP between clients that send to --listen (the A side) and --target (the B side),
impairing each direction with a seeded profile.

%s)";

std::string CountersJson(const RelayCounters& c) {
  std::ostringstream out;
  out << "{\"received\":" << c.received << ",\"received_bytes\":" << c.receivedBytes
      << ",\"forwarded\":" << c.forwarded << ",\"forwarded_bytes\":" << c.forwardedBytes
      << ",\"dropped_targeted\":" << c.droppedTargeted << ",\"dropped_loss\":" << c.droppedLoss
      << ",\"dropped_burst\":" << c.droppedBurst << ",\"dropped_rate\":" << c.droppedRate
      << ",\"dropped_outage\":" << c.droppedOutage
      << ",\"duplicated\":" << c.duplicated << ",\"held_back\":" << c.heldBack
      << ",\"corrupted\":" << c.corrupted << ",\"send_errors\":" << c.sendErrors
      << ",\"pending_at_stop\":" << c.pendingAtStop << "}";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  po::options_description desc;
  desc.add_options()("help", "")("listen", po::value<std::string>()->default_value("127.0.0.1:0"), "")(
      "target", po::value<std::string>(), "")("seed", po::value<uint64_t>()->default_value(1), "")(
      "capture", po::value<std::string>(), "")("duration", po::value<double>(), "")(
      "stats", po::value<std::string>(), "");
  AddImpairmentOptions(desc);

  ImpairmentRelay::Options options;
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
    if (vm.count("help")) {
      std::printf(kUsageHead, kImpairmentUsage);
      return 0;
    }
    if (!vm.count("target")) throw std::invalid_argument("--target is required");
    options.listen = ParseUdpEndpoint(vm["listen"].as<std::string>());
    options.target = ParseUdpEndpoint(vm["target"].as<std::string>());
    options.seed = vm["seed"].as<uint64_t>();
    if (vm.count("capture")) options.capturePath = vm["capture"].as<std::string>();
    ReadImpairmentOptions(vm, &options.aToB, &options.bToA);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_impairment_relay: %s\n", e.what());
    std::fprintf(stderr, kUsageHead, kImpairmentUsage);
    return 2;
  }

  try {
    ImpairmentRelay relay(options);
    boost::asio::io_context signals;
    boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    stopSignals.async_wait([&](const boost::system::error_code&, int) { signals.stop(); });
    auto countersLine = [&relay] {
      return "{\"ab\":" + CountersJson(relay.GetCounters(RelayDirection::AtoB)) +
             ",\"ba\":" + CountersJson(relay.GetCounters(RelayDirection::BtoA)) +
             ",\"flows\":" + std::to_string(relay.FlowCount()) + ",\"start_monotonic_us\":" +
             std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                relay.StartTime().time_since_epoch())
                                .count()) +
             "}";
    };
    boost::asio::signal_set snapshotSignal(signals, SIGUSR1);
    std::function<void(const boost::system::error_code&, int)> onSnapshot =
        [&](const boost::system::error_code& error, int) {
          if (error) return;
          std::printf("%s\n", countersLine().c_str());
          std::fflush(stdout);
          snapshotSignal.async_wait(onSnapshot);
        };
    snapshotSignal.async_wait(onSnapshot);
    boost::asio::signal_set outageSignal(signals, SIGUSR2);
    std::function<void(const boost::system::error_code&, int)> onOutage =
        [&](const boost::system::error_code& error, int) {
          if (error) return;
          relay.SetLinkDown(!relay.IsLinkDown());
          std::printf("%s\n", relay.IsLinkDown() ? "link down" : "link up");
          std::fflush(stdout);
          outageSignal.async_wait(onOutage);
        };
    outageSignal.async_wait(onOutage);
    relay.Start();
    udp::endpoint bound = relay.listenEndpoint();
    std::printf("listening %s:%u\n", bound.address().to_string().c_str(), unsigned(bound.port()));
    std::fflush(stdout);
    if (vm.count("duration"))
      signals.run_for(std::chrono::microseconds(int64_t(vm["duration"].as<double>() * 1e6)));
    else
      signals.run();
    relay.Stop();
    std::string json = countersLine();
    std::printf("%s\n", json.c_str());
    if (vm.count("stats")) {
      std::FILE* f = std::fopen(vm["stats"].as<std::string>().c_str(), "w");
      if (!f) throw std::runtime_error("cannot write " + vm["stats"].as<std::string>());
      std::fprintf(f, "%s\n", json.c_str());
      std::fclose(f);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_impairment_relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
