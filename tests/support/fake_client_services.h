#pragma once
// A client object for tests of what stands on it: every member is public and set by the test.

#include "quorvel/client_services.h"
#include "quorvel/stream_break_queue.h"

#include <atomic>
#include <mutex>
#include <vector>

class FakeClientServices : public ClientServices {
 public:
  // A main branch on `io` and an input pool of `blockCount` blocks of `blockSize` bytes.
  FakeClientServices(IoService* io, uint32_t blockSize = 1600, uint32_t blockCount = 2000);

  RefCountPtr<DataBranch> GetMainBranch() override { return mainBranch; }
  DataPoolRef GetInputPool() override { return inputPool; }
  boost::asio::ip::tcp::endpoint GetLocalQuorvelEndpoint() override { return localQuorvel; }
  boost::asio::ip::tcp::endpoint GetLocalCacheEndpoint() override { return localCache; }
  boost::asio::ip::udp::endpoint GetRemoteServerEndpoint() override { return remoteServer; }
  uint32_t GetRoundTripTime() override { return roundTripTime.load(); }
  RefCountPtr<Multiplexer> GetStreamsMux() override { return streamsMux; }
  TrafficCounter* GetTcpInCounter() override { return &tcpIn; }
  TrafficCounter* GetTcpOutCounter() override { return &tcpOut; }
  TrafficCounter* GetNonCachedInCounter() override { return &nonCachedIn; }
  TrafficCounter* GetNonCachedOutCounter() override { return &nonCachedOut; }
  void BreakStream(uint32_t streamId) override {
    {
      std::lock_guard<std::mutex> lock(brokenMutex);
      broken.push_back(streamId);
    }
    if (breakQueue) breakQueue->Add(streamId);
  }
  std::vector<uint32_t> Broken() {
    std::lock_guard<std::mutex> lock(brokenMutex);
    return broken;
  }

  RefCountPtr<DataBranch> mainBranch;
  DataPoolRef inputPool;
  boost::asio::ip::tcp::endpoint localQuorvel;
  boost::asio::ip::tcp::endpoint localCache;
  boost::asio::ip::udp::endpoint remoteServer;
  std::atomic<uint32_t> roundTripTime{0};
  RefCountPtr<Multiplexer> streamsMux;
  TrafficCounter tcpIn, tcpOut, nonCachedIn, nonCachedOut;
  std::mutex brokenMutex;
  std::vector<uint32_t> broken;  // the streams BreakStream was asked for, in order
  // Sends them, when set (a test with a server behind the multiplexer).
  RefCountPtr<StreamBreakQueue> breakQueue;
};
