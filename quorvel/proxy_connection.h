#pragma once
// One accelerated TCP stream: a connection accepted on the LocalQuorvel endpoint or on a port
// mapping's listen endpoint, carried to the server in our datagram protocol.
//
// The connection owns the branch "StreamDataBranch" (branch id = stream id) and wires in it
//   uplink:   TcpReceiver -> Compressor -> Packetizer -> LossHandler (local to network)
//             -> a data input of "StreamsMux"; the loss handler's service messages go to a
//             second data input;
//   downlink: the router hands the stream's datagrams to GetDataConsumer / GetServiceConsumer;
//             LossHandler -> Depacketizer -> Decompressor -> TcpSender.
// The receiver's request observer and the sender's response observer write the "Req"/"Res"
// lines. A port-mapped stream opens with a SOCKS4 CONNECT to its target, and the server's 8-byte
// reply is taken off the downlink.
//
// Finish cookies: 1 the receiver, 2 the sender, 3 the connector's inactivity and Close, 16 the
// server's break. Once both directions ended by themselves the connection waits, at most
// kDrainTimeoutMs, until the server acknowledged every packet it sent (a final acknowledgement
// lost under loss would otherwise cost the server the stream's end), and then, at most
// kPeerDrainTimeoutMs, until the server shows that it has our acknowledgement of its end (else
// the server, whose last acknowledgement was lost, sends its tail again and again to a stream
// that is gone, on the downlink every other stream's answers share); a Close ends either wait. A
// direction that ends with an error (the browser reset the connection, a write to it failed)
// ends the stream at once, and the browser's socket is reset. Then it leaves the manager's
// registry, which calls Finish. A stream that ended any other way than by both its directions
// and both waits (an error, the inactivity limit, a Close, a wait that timed out) has the client
// tell the server with a BreakRequest after it is gone (ClientServices::BreakStream): its own
// would die with its branch, and the server would keep the stream until its idle rule.
//
// Runs on the worker: Start in the accept handler, Complete in the connection's branch. Socket
// queries in Start and Finish never throw: a browser that reset its connection before Start ran
// must not end the process.

#include "common/completion.h"
#include "common/data_filters.h"
#include "common/ref_count.h"
#include "quorvel/connection_manager.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ClientServices;
class TcpSocketConnector;
class TcpReceiver;
class TcpSender;
class Compressor;
class Decompressor;
class Packetizer;
class Depacketizer;
class LossHandler;
class http_socks_parser;

class ProxyConnection : public CompleteHandler {
 public:
  using Manager = ConnectionManager<ProxyConnection>;
  enum : uint32_t {
    kReceiverFinished = 1,
    kSenderFinished = 2,
    kClosed = 3,
    kDrained = 4,
    kPeerDrained = 8,
    kServerBroke = 16
  };
  static constexpr uint32_t kDrainTimeoutMs = 10000;
  // Room for the server's tail probes after a lost last acknowledgement (each after about one and
  // a half round trips, the second twice as late) and our answer's round trip.
  static constexpr uint32_t kPeerDrainTimeoutMs = 4000;

  static RefCountPtr<ProxyConnection> Create(ClientServices& owner, Manager* manager,
                                             const RefCountPtr<DataBranch>& mainBranch);
  static RefCountPtr<ProxyConnection> Create(ClientServices& owner, Manager* manager,
                                             const RefCountPtr<DataBranch>& mainBranch,
                                             const boost::asio::ip::tcp::endpoint& target);
  ~ProxyConnection() override;

  boost::asio::ip::tcp::socket& GetSocket();
  uint32_t GetId() const { return m_id; }
  RefCountPtr<DataBranch> GetBranch() { return m_branch; }

  // Builds and starts the pipeline; once, right after the accept.
  void Start();
  // The loss handler's network-to-local direction and its service input; null before Start and
  // after Finish (the router then drops the datagram).
  RefCountPtr<DataConsumer> GetDataConsumer();
  RefCountPtr<DataConsumer> GetServiceConsumer();
  // Asks the connection to finish (posts cookie 3); a second call changes nothing.
  void Close();
  // Has the stream send again, in its own branch, every packet the server has not acknowledged.
  void ResendUnacknowledged();
  // Tear-down, called by the manager's Remove: "StD" line, socket closed, branch shut down,
  // every stage released.
  void Finish();

  // For the console: the finish bits, the compressor's and decompressor's statistics (zeros
  // without them), and the last request line.
  uint32_t GetStatus();
  void GetUploadStatistics(uint64_t& input, uint64_t& output, uint32_t& percent);
  void GetDownloadStatistics(uint64_t& input, uint64_t& output, uint32_t& percent);
  bool GetLastRequest(std::string& out);

  void Complete(const boost::system::error_code& result, uint32_t cookie) override;
  DataBranch* Branch() override { return m_branch.get(); }

  // The compression level used for a configured one: zlib's -1 and 0..9, anything else -1.
  static int EffectiveCompressionLevel(int32_t configured);
  // "<dump prefix><id as %08X>-P", the base of the four dump file names.
  static std::string DumpName(const std::string& prefix, uint32_t id);

 private:
  ProxyConnection(ClientServices& owner, Manager* manager, const RefCountPtr<DataBranch>& mainBranch,
                  bool portMapping, const boost::asio::ip::tcp::endpoint& target);

  ClientServices& m_owner;
  Manager* m_manager;
  RefCountPtr<DataBranch> m_parentBranch;
  RefCountPtr<DataBranch> m_branch;
  const bool m_bPortMapping;
  const boost::asio::ip::tcp::endpoint m_target;
  RefCountPtr<DataBranch::TCPSocket> m_socket;
  const uint32_t m_id;
  std::unique_ptr<http_socks_parser> m_requestObserver;
  std::unique_ptr<http_socks_parser> m_responseObserver;
  RefCountPtr<TcpSocketConnector> m_connector;
  RefCountPtr<TcpReceiver> m_receiver;
  RefCountPtr<TcpSender> m_sender;
  RefCountPtr<Compressor> m_compressor;
  RefCountPtr<Decompressor> m_decompressor;
  RefCountPtr<Packetizer> m_packetizer;
  RefCountPtr<Depacketizer> m_depacketizer;
  RefCountPtr<LossHandler> m_lossHandler;
  RefCountPtr<DataConsumer> m_dataInput;
  RefCountPtr<DataConsumer> m_serviceInput;

  // Guards the stage pointers that the router and the console read while Finish lets go of
  // them; held for nothing else, so it orders after every other lock.
  std::mutex m_stagesMutex;
  // Guards the finish state; held while Remove runs (then the manager's mutex is taken).
  std::recursive_mutex m_mutex;
  uint32_t m_finishBits = 0;
  bool m_bDraining = false;
  bool m_bPeerDraining = false;
  bool m_bRemoved = false;
  // The stream ended early: the server hears of it when it is gone.
  bool m_bTellServer = false;
};
