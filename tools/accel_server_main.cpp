// qv_accel_server: the test acceleration server as a program, for manual runs against a client.
//
// Prints "listening <address>:<port>" once bound, then one JSON line of counters per second
// until SIGINT or SIGTERM (or --duration), and the last line at the stop.

#include "tools/accel_server.h"
#include "tools/impairment_options.h"
#include "tools/login_sessions.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/program_options.hpp>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace po = boost::program_options;
using boost::asio::ip::udp;

namespace {

// This text is a printf format whose single %s receives kImpairmentUsage, so both places that
// print it must pass that argument, and a literal percent sign added here has to be doubled.
const char* kUsageHead = R"(Usage: qv_accel_server [options]

Answers a Quorvel client's datagrams on --listen and connects its streams to their targets
(SOCKS4, SOCKS4a, SOCKS5 and HTTP proxy requests).
  --listen HOST:PORT       UDP endpoint (127.0.0.1:12121)
  --map HOST:PORT=IP:PORT  repeatable; where a requested target really is, e.g.
                           --map origin.test:80=127.0.0.1:8080
  --resolve                look up host names not in the map (off: they fail)
  --user LOGIN:PASSWORD    repeatable; clients log in as one of these users (the login
                           handshake, keys per client); without any, no login:
  --key N                  the session key every client stamps (0x5E55E2E0)
  --value N                the session value the server stamps (the key's value)
  --advertised-port        answer a login to the UDP port its request names
  --idle MS                a stream without datagrams for MS ends (30000)
  --duration SECONDS       stop after this long
  --seed N                 seed of the impairment (1)
  --capture FILE           capture every datagram the impairment sees
  --config FILE            the stream settings of a Quorvel configuration file's [Options]
                           (pools, buffers, joins, compression, loss handler, time-outs), so that
                           both ends run alike; not its OutputBitrateLimit (the client's uplink:
                           the server's sending stays unlimited) nor its FlushTimeoutMs (the
                           server flushes a target's bytes sooner, as it sees no message ends)
  --trace FILE             write every stream's events with their times to FILE (for
                           bench/waterfall.py): its open, the connect of its target, each
                           block written to and read from the target
  --downlink BITS          limit the server's sending to BITS per second of UDP payload, as the
                           service shapes what it sends to each user to the rate of the link
                           (0, the default: unlimited)
Impairment: "ab-" is client to server, "ba-" server to client.
%s)";

}  // namespace

// Works in two phases with separate exit statuses. Reading the options fails with 2 and the usage
// text; building or running the server fails with 1; the help text and an ordinary stop give 0.
// All options are read before the server is made, so a bad command line never opens a socket.
int main(int argc, char** argv) {
  po::options_description desc;
  // The descriptions stay empty because the help output is kUsageHead, not this table, so a new
  // option needs a line there too. Options marked composing gather their repeated occurrences in
  // one vector.
  desc.add_options()("help", "")("listen", po::value<std::string>()->default_value("127.0.0.1:12121"), "")(
      "map", po::value<std::vector<std::string>>()->composing(), "")("resolve", "")(
      "user", po::value<std::vector<std::string>>()->composing(), "")("advertised-port", "")(
      "key", po::value<std::string>()->default_value("0x5E55E2E0"), "")("value", po::value<std::string>(), "")(
      "idle", po::value<uint32_t>(), "")("duration", po::value<double>(), "")(
      "seed", po::value<uint64_t>()->default_value(1), "")("capture", po::value<std::string>(), "")(
      "config", po::value<std::string>(), "")("downlink", po::value<uint32_t>(), "")(
      "trace", po::value<std::string>(), "");
  // Has to come before the parse, which throws on option names it does not know.
  AddImpairmentOptions(desc);

  AccelServer::Options options;
  uint32_t key = 0, value = 0;
  std::unique_ptr<SessionTable> sessions;
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
    // Looked at only after the whole line has parsed, so --help next to an unknown option still
    // ends in the catch block with status 2.
    if (vm.count("help")) {
      std::printf(kUsageHead, kImpairmentUsage);
      return 0;
    }
    options.listen = ParseUdpEndpoint(vm["listen"].as<std::string>());
    if (vm.count("map")) {
      for (const std::string& spec : vm["map"].as<std::vector<std::string>>())
        if (!options.targets.AddSpec(spec)) throw std::invalid_argument("bad --map: " + spec);
    }
    options.targets.SetResolve(vm.count("resolve") != 0);
    key = uint32_t(ParseUnsigned(vm["key"].as<std::string>(), "key"));
    // Falls back on the key parsed just above, so the key has to be read first.
    value = vm.count("value") ? uint32_t(ParseUnsigned(vm["value"].as<std::string>(), "value")) : key;
    // The presence of --user picks the session table. With users, key and value are still parsed,
    // and bad text in them is still refused, but neither reaches the table. Without users,
    // --advertised-port has no effect.
    if (vm.count("user")) {
      LoginSessionTable::Options loginOptions;
      loginOptions.replyToAdvertisedPort = vm.count("advertised-port") != 0;
      auto table = std::make_unique<LoginSessionTable>(loginOptions);
      for (const std::string& user : vm["user"].as<std::vector<std::string>>()) {
        // The first colon separates the two parts, so a password may contain colons: "ann:a:b"
        // gives login "ann" and password "a:b". An empty password is accepted, an empty login is
        // not.
        const size_t colon = user.find(':');
        if (colon == std::string::npos || colon == 0) throw std::invalid_argument("bad --user: " + user);
        table->AddUser(user.substr(0, colon), user.substr(colon + 1));
      }
      sessions = std::move(table);
    } else {
      sessions = std::make_unique<FixedSessionTable>(key, value);
    }
    if (vm.count("idle")) options.streamIdleMs = vm["idle"].as<uint32_t>();
    options.seed = vm["seed"].as<uint64_t>();
    if (vm.count("capture")) options.capturePath = vm["capture"].as<std::string>();
    // Replaces the pipeline settings as a whole. The --downlink assignment must stay after it, or
    // the configuration would overwrite the limit.
    if (vm.count("config")) options.pipeline = AccelServerOptions::PipelineFromConfig(vm["config"].as<std::string>());
    if (vm.count("trace")) options.tracePath = vm["trace"].as<std::string>();
    if (vm.count("downlink")) options.pipeline.outputBitrateLimit = vm["downlink"].as<uint32_t>();
    // Any impairment option, or a capture, puts the relay in front.
    options.impair = ReadImpairmentOptions(vm, &options.toServer, &options.toClient) || vm.count("capture");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_accel_server: %s\n", e.what());
    std::fprintf(stderr, kUsageHead, kImpairmentUsage);
    return 2;
  }

  try {
    // Takes over the session table; `sessions` is empty from here on.
    AccelServer server(options, std::move(sessions));
    // This context carries only the stop signals and the report timer. Stopping it ends the run
    // call below and nothing in the server, which is why Stop is called separately afterwards.
    boost::asio::io_context context;
    // Registered before the server starts, so a signal that comes during the start is kept and
    // handled as soon as the context runs.
    boost::asio::signal_set stopSignals(context, SIGINT, SIGTERM);
    stopSignals.async_wait([&](const boost::system::error_code&, int) { context.stop(); });
    server.Start();
    const udp::endpoint bound = server.Endpoint();
    std::printf("listening %s:%u\n", bound.address().to_string().c_str(), unsigned(bound.port()));
    // Output to a pipe is block buffered, so without the flush a script waiting for this line
    // would not see it in time.
    std::fflush(stdout);

    boost::asio::steady_timer tick(context);
    // Each expiry prints one line and then calls report again to arm the next wait. The lambdas
    // capture the timer, the server and `report` itself by reference, which holds because their
    // handlers run only inside the run calls of this same block.
    std::function<void()> report = [&] {
      tick.expires_after(std::chrono::seconds(1));
      tick.async_wait([&](const boost::system::error_code& ec) {
        // A cancelled wait ends the chain: nothing is printed and the timer is not armed again.
        if (ec) return;
        std::printf("%s\n", server.CountersJson().c_str());
        std::fflush(stdout);
        report();
      });
    };
    report();
    // Fractions of a second count: 0.5 becomes 500000 microseconds. A signal ends either form of
    // the run early, through context.stop().
    if (vm.count("duration"))
      context.run_for(std::chrono::microseconds(int64_t(vm["duration"].as<double>() * 1e6)));
    else
      context.run();
    // Stopped before the counters are printed, so that the last line is taken after the stop and
    // not while the server is still working.
    server.Stop();
    std::printf("%s\n", server.CountersJson().c_str());
    // Asked after the final counters are out, so a run that failed still leaves its last line on
    // stdout before the message and status 1.
    const std::string fatal = server.FatalError();
    if (!fatal.empty()) {
      std::fprintf(stderr, "qv_accel_server: %s\n", fatal.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_accel_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
