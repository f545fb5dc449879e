#pragma once
// One TCP stream of an E2eEnd: the client end's accepted connections, and the server end's
// connections to the target, on the stages and the ending of PeerStream. With the end's
// `httpObservers` both directions feed the HTTP/SOCKS observers, as the client's do.

#include "tools/peer_stream.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>

class E2eEnd;
class http_socks_parser;

class E2eStream : public PeerStream {
 public:
  // A stream of `end` with `id`, in a branch of its own; nothing runs before Start.
  static RefCountPtr<E2eStream> Create(E2eEnd* end, uint32_t id);
  ~E2eStream() override;

  // Builds and starts the pipeline on the worker: on the accepted socket, or, with a target,
  // connecting to it first.
  void Start(const std::optional<boost::asio::ip::tcp::endpoint>& target);

 protected:
  void OnEnded(bool closed, bool drained) override;

 private:
  E2eStream(E2eEnd* end, uint32_t id);

  E2eEnd* m_end;
  // The observers outlive the stages that hold plain pointers to them.
  std::unique_ptr<http_socks_parser> m_recvObserver;
  std::unique_ptr<http_socks_parser> m_sendObserver;
};
