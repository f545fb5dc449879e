#pragma once
// Two loss handlers joined back to back by a simulated datagram link on the test clock.
//
// Sides A and B each have a LossHandler in a branch of its own, a StreamSource feeding its
// In2Out direction and a StreamSink behind its Out2In direction. Everything a loss handler sends
// (stream data and service messages) enters the link as a copy of its bytes; the link hands it to
// the other side's Out2In or service filter after a delay, the way the demultiplexer would.
// From a seed the link loses, duplicates and reorders datagrams; drop rules remove chosen ones
// (by direction, type, sequence number and time window).
//
// Time is the frozen tick clock of an IoDriver: RunUntil moves it one millisecond at a time, so a
// scenario of minutes runs in a fraction of a second and the same seed always gives the same run.

#include "common/data_losshandler.h"
#include "tests/support/io_driver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The eight loss-handler settings, with the defaults of the options.
struct LossHandlerSettings {
  uint32_t bufferDurationMs = 2000;
  uint32_t keepBufferMin = 20;
  uint32_t keepBufferMax = 100;
  uint32_t recvAckMaxCount = 30;
  uint32_t recvAckMaxTimeMs = 1000;
  uint32_t recvWaitMaxTimeMs = 60000;
  uint32_t lossReqDelayTimeMs = 100;
  uint32_t lossReqRepeatTimeMs = 500;

  RefCountPtr<LossHandler> Create(const char* name, const RefCountPtr<DataBranch>& branch, uint32_t streamId) const;
};

// Random impairment of both directions; probabilities per datagram.
struct LinkProfile {
  const char* name = "clean";
  double loss = 0;
  double duplicate = 0;
  double reorder = 0;          // held back by reorderDelayMs more than the others
  uint32_t delayMs = 5;        // one way
  uint32_t reorderDelayMs = 20;
};

// Drops matching datagrams instead of delivering them.
struct LinkDropRule {
  enum Direction { AtoB, BtoA, Both };
  static constexpr int kAnyType = -1;
  static constexpr int kAnyData = 0x1F0;  // every stream data type 0xF0..0xF7
  static constexpr int32_t kAnySeqNum = -1;

  Direction direction = Both;
  int type = kAnyType;
  int32_t seqNum = kAnySeqNum;  // the u16 at offset 12 (stream data, RecvAck, RecvWait)
  uint32_t count = 1;           // how many to drop; 0 drops every match
  uint32_t fromMs = 0;          // window, in ms since the link was built
  uint32_t untilMs = UINT32_MAX;
  uint32_t dropped = 0;         // filled in by the link
};

class LossyLink {
 public:
  enum SideId { A = 0, B = 1 };

  // What one side's sink has received.
  struct SinkRecord {
    std::string bytes;
    uint32_t packets = 0;
    bool started = false;       // the first packet had streamStart
    bool ended = false;         // a packet with streamEnd arrived
    uint32_t misplacedStart = 0;  // streamStart on a packet that was not the first
    uint32_t afterEnd = 0;      // packets delivered after the end
  };

  LossyLink(IoDriver& driver, const LinkProfile& profile, uint32_t seed,
            const LossHandlerSettings& settings = LossHandlerSettings(), uint32_t maxPayload = 24);
  ~LossyLink();  // shuts both branches down
  LossyLink(const LossyLink&) = delete;
  LossyLink& operator=(const LossyLink&) = delete;

  void AddDropRule(const LinkDropRule& rule) { m_rules.push_back(rule); }
  const LinkDropRule& Rule(size_t i) const { return m_rules.at(i); }

  // Sends `data` from side `from` as one stream, in packets of random sizes (1..maxPayload). The
  // last data packet carries streamEnd, or with emptyEndPacket an empty packet after it does.
  // Nothing enters the link before RunUntil.
  void Send(SideId from, std::string data, bool emptyEndPacket);
  // The number of packets the stream sent by `from` takes.
  uint32_t PacketsOf(SideId from) const;

  // Moves the clock in 1 ms steps until `done` holds or `limitMs` have passed; true when done.
  bool RunUntil(const std::function<bool()>& done, uint32_t limitMs);
  // Every stream sent has fully arrived with its end, and both senders are drained.
  bool AllDelivered() const;
  uint32_t ElapsedMs() const;

  LossHandler& Handler(SideId side) const;
  const SinkRecord& Sink(SideId side) const;
  const std::string& Sent(SideId side) const;
  // Datagrams that entered the link, lost on it and delivered, per type byte (0xF4..0xF7 count
  // as 0xF0..0xF3).
  uint32_t CountSent(SideId from, uint8_t type) const;

  // Called by the link's entry consumers.
  void Transmit(SideId from, const uint8_t* data, uint32_t length);

 private:
  struct Side;
  struct InFlight {
    SideId to;
    std::string bytes;
  };

  bool Drops(SideId from, const uint8_t* data, uint32_t length);
  void DeliverDue();
  void Deliver(const InFlight& datagram);
  double Random();

  IoDriver& m_driver;
  LinkProfile m_profile;
  std::mt19937 m_rng;
  uint32_t m_maxPayload;
  uint32_t m_start;
  std::vector<LinkDropRule> m_rules;
  std::multimap<uint64_t, InFlight> m_inFlight;  // by due time (ms since start), then order of sending
  uint64_t m_nowMs = 0;
  std::unique_ptr<Side> m_sides[2];
  std::map<uint8_t, uint32_t> m_sentCount[2];
};
