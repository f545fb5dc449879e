#pragma once
// A seeded user-space UDP impairment relay, for loopback tests and benchmarks on machines whose
// kernel has no netem.
//
// The relay sits between two UDP endpoints: the A side (clients send to `listenEndpoint()`) and
// the B side (`Options::target`). Like a NAT it learns each client from its first datagram and
// gives it a socket of its own towards B, so the target's answers find their way back; a client
// address is a "flow". Every datagram passes through the profile of its direction:
//
//   targeted drops -> random loss -> burst loss (Gilbert-Elliott) -> corruption -> duplication
//   -> rate cap (serialised link with a tail-dropping queue) -> fixed delay -> hold-back (reorder)
//
// Decisions come from one pseudo-random sequence per direction, seeded from `Options::seed`.
// Each datagram draws the same number of values whatever the profile enables, so a given seed
// and a given order of datagrams in a direction always produce the same decisions, and switching
// one impairment on does not move the decisions of another. Timing (delay, rate, hold-back) does
// not feed back into the decisions.
//
// The relay runs on a thread of its own between `Start` and `Stop`. Counters may be read from
// any thread. It reads every datagram waiting on a socket in one system call (recvmmsg), and the
// datagrams that leave at once after a read go out together (sendmmsg), so that the relay costs
// the link as little time as it can; a full send buffer is waited for, never a cause of loss.
//
// Capture file (optional): every datagram as the relay received it, before any impairment, with
// what the relay then did to it, and a second record for each corrupted copy as it was sent.
// Layout, all numbers big-endian:
//   file header: the 8 bytes "QVRCAP1\n"
//   record:      offset 0  u8   direction (0 = A to B, 1 = B to A)
//                offset 1  u8   flags (CaptureFlag bits)
//                offset 2  u16  flow: index of the client address, in order of first datagram
//                offset 4  u32  n, the datagram's length
//                offset 8  u64  microseconds since Start
//                offset 16 n    the datagram's bytes
// Records are in the order the relay handled the datagrams, both directions interleaved, so a
// reader sees cause before effect (a datagram is recorded before the answer it provokes).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

enum class RelayDirection : uint8_t { AtoB = 0, BtoA = 1 };

// Bits of a capture record's flags.
enum CaptureFlag : uint8_t {
  kCaptureDropped = 0x01,     // not forwarded (targeted, random, burst or rate-cap drop)
  kCaptureDuplicated = 0x02,  // forwarded twice
  kCaptureHeldBack = 0x04,    // forwarded late by the hold-back delay, behind later datagrams
  kCaptureCorrupted = 0x08,   // forwarded with changed bytes; a kCaptureCorruptCopy record follows
  kCaptureCorruptCopy = 0x80  // this record holds the bytes as sent after corruption
};

inline constexpr char kCaptureMagic[8] = {'Q', 'V', 'R', 'C', 'A', 'P', '1', '\n'};
inline constexpr size_t kCaptureRecordHeaderSize = 16;

// Drops the datagrams it names. A datagram matches when every condition that is set holds;
// among the matching datagrams of its direction, the `first`-th (1-based) and the `count - 1`
// after it are dropped.
struct DropRule {
  // Message type, byte 1 of the datagram, within [typeFrom, typeTo].
  uint8_t typeFrom = 0x00;
  uint8_t typeTo = 0xFF;
  // Stream id, u32 at offset 8.
  std::optional<uint32_t> streamId;
  // Sequence number, u16 at offset 12. Only stream data (0xF0 to 0xF7), RecvAck (0xF8) and
  // RecvWait (0xFC) carry one there; a rule with a sequence number and the whole type range
  // looks at stream data only.
  std::optional<uint16_t> seqNum;
  // Time window since Start, [from, to).
  std::chrono::microseconds from{0};
  std::chrono::microseconds to = std::chrono::microseconds::max();
  uint64_t first = 1;
  uint64_t count = UINT64_MAX;
};

enum class CorruptMode : uint8_t { FlipBit, FlipByte };

struct ImpairmentProfile {
  // Independent loss: each datagram is dropped with this probability.
  double loss = 0;
  // Two-state Gilbert-Elliott burst loss, stepped once per datagram before its loss is drawn:
  // good -> bad with probability `enterBad`, bad -> good with `leaveBad`; a datagram is lost
  // with `lossBad` in the bad state and `lossGood` in the good one. Off while both `enterBad`
  // and `lossGood` are 0. Mean loss enterBad / (enterBad + leaveBad) with lossBad 1, lossGood 0;
  // mean burst length 1 / leaveBad.
  double enterBad = 0;
  double leaveBad = 1;
  double lossBad = 1;
  double lossGood = 0;
  // A second copy of the datagram follows it.
  double duplicate = 0;
  // The datagram is held back by `reorderDelay` on top of the fixed delay.
  double reorder = 0;
  std::chrono::microseconds reorderDelay = std::chrono::milliseconds(10);
  // One bit (FlipBit) or one byte (FlipByte, xor with a non-zero value) at a random offset.
  double corrupt = 0;
  CorruptMode corruptMode = CorruptMode::FlipBit;
  std::chrono::microseconds delay{0};
  // Link rate in bits per second (0: unlimited) and the most bytes waiting for the link; a
  // datagram that does not fit into the queue is dropped.
  uint64_t rateBitsPerSecond = 0;
  uint64_t queueBytes = 256 * 1024;
  std::vector<DropRule> drops;
  // A test's own change to every datagram of the direction that is not dropped, on the relay's
  // thread, before the random corruption: it may rewrite the bytes in place. A datagram it
  // changed is recorded as corrupted.
  std::function<void(std::vector<uint8_t>&)> rewrite;
};

struct RelayCounters {
  uint64_t received = 0;
  uint64_t receivedBytes = 0;
  uint64_t forwarded = 0;  // datagrams sent on, duplicates included
  uint64_t forwardedBytes = 0;
  uint64_t droppedTargeted = 0;
  uint64_t droppedLoss = 0;
  uint64_t droppedBurst = 0;
  uint64_t droppedRate = 0;
  uint64_t droppedOutage = 0;  // while the link was down (SetLinkDown)
  uint64_t duplicated = 0;
  uint64_t heldBack = 0;
  uint64_t corrupted = 0;
  uint64_t sendErrors = 0;
  uint64_t pendingAtStop = 0;  // still delayed or queued when the relay stopped
};

class ImpairmentRelay {
 public:
  struct Options {
    boost::asio::ip::udp::endpoint listen{boost::asio::ip::address_v4::loopback(), 0};
    boost::asio::ip::udp::endpoint target;
    uint64_t seed = 1;
    ImpairmentProfile aToB;
    ImpairmentProfile bToA;
    std::string capturePath;  // no capture when empty
    size_t maxFlows = 64;     // datagrams from further client addresses are ignored
  };

  // Binds the A-side socket and opens the capture file; throws std::runtime_error (or
  // boost::system::system_error) when either fails.
  explicit ImpairmentRelay(const Options& options);
  // Stops the relay.
  ~ImpairmentRelay();
  ImpairmentRelay(const ImpairmentRelay&) = delete;
  ImpairmentRelay& operator=(const ImpairmentRelay&) = delete;

  // Starts the relay's thread; the clock of the drop rules' windows starts here.
  void Start();
  // Stops the thread, drops what is still delayed and closes the capture file. Safe to call
  // more than once.
  void Stop();

  // A link outage: while down, every datagram of both directions is dropped. Any thread.
  void SetLinkDown(bool down) { m_bLinkDown.store(down); }
  bool IsLinkDown() const { return m_bLinkDown.load(); }

  boost::asio::ip::udp::endpoint listenEndpoint() const { return m_listenEndpoint; }
  RelayCounters GetCounters(RelayDirection direction) const;
  size_t FlowCount() const;
  // When Start ran, on the steady clock (CLOCK_MONOTONIC here): what a capture's times count
  // from, so that a reader can put them beside other programs' times.
  std::chrono::steady_clock::time_point StartTime() const { return m_start; }

 private:
  struct Flow;
  struct Pending {
    std::chrono::steady_clock::time_point departure;
    uint64_t order;  // keeps FIFO among equal departures
    RelayDirection direction;
    size_t flow;
    std::vector<uint8_t> bytes;
    bool operator>(const Pending& other) const {
      return departure != other.departure ? departure > other.departure : order > other.order;
    }
  };
  struct DirectionState {
    ImpairmentProfile profile;
    std::mt19937_64 random;
    bool burstBad = false;
    std::vector<uint64_t> ruleMatches;  // per drop rule
    std::chrono::steady_clock::time_point linkFree{};
    RelayCounters counters;
  };

  // The most datagrams one read takes.
  static constexpr size_t kReadBatch = 32;

  void ReceiveFromA();
  void ReceiveFromB(size_t flow);
  // Reads and handles what `socket` holds (a bounded number of batches), then sends what is due.
  void Drain(boost::asio::ip::udp::socket& socket, RelayDirection direction, std::optional<size_t> flow);
  // Sends the datagrams Send left in m_outgoing, consecutive ones of one socket in one call.
  void FlushOutgoing();
  std::optional<size_t> FlowFor(const boost::asio::ip::udp::endpoint& client);
  void Handle(RelayDirection direction, size_t flow, const uint8_t* data, size_t size);
  bool MatchesDropRule(DirectionState& state, const uint8_t* data, size_t size,
                       std::chrono::microseconds sinceStart);
  void Schedule(Pending pending);
  void SendDue();
  void Send(Pending pending);
  void WriteCapture(RelayDirection direction, uint8_t flags, size_t flow,
                    std::chrono::microseconds sinceStart, const uint8_t* data, size_t size);

  boost::asio::io_context m_context;
  boost::asio::ip::udp::socket m_socketA;
  boost::asio::ip::udp::endpoint m_listenEndpoint;
  boost::asio::ip::udp::endpoint m_target;
  // The read batch: buffers, their headers and senders.
  std::vector<uint8_t> m_readBuffers;
  std::vector<mmsghdr> m_readMessages;
  std::vector<iovec> m_readVectors;
  std::vector<sockaddr_storage> m_readNames;
  // Datagrams due now, sent by FlushOutgoing.
  std::vector<Pending> m_outgoing;
  // Their headers for sendmmsg.
  std::vector<mmsghdr> m_sendMessages;
  std::vector<iovec> m_sendVectors;
  std::vector<std::unique_ptr<Flow>> m_flows;
  std::map<boost::asio::ip::udp::endpoint, size_t> m_flowIndex;
  size_t m_maxFlows;
  DirectionState m_directions[2];
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> m_pending;
  uint64_t m_order = 0;
  boost::asio::steady_timer m_timer;
  std::optional<std::chrono::steady_clock::time_point> m_timerArmedFor;
  std::chrono::steady_clock::time_point m_start;
  std::FILE* m_capture = nullptr;
  std::vector<char> m_captureBuffer;
  mutable std::mutex m_countersMutex;
  std::thread m_thread;
  bool m_started = false;
  bool m_stopped = false;
  std::atomic<bool> m_bLinkDown{false};
};
