#pragma once
// The console's line server: plain-text TCP connections, each answered line by line by a
// TerminalHandler.
//
// A connection gets the handler's prompt, then for every line up to '\n' the handler's reply
// followed by the next prompt. A line the handler does not answer (false) gets neither. The
// connection ends when the peer closes, a read or write fails, a line does not fit 8192 bytes, or
// the handler requests the close (after that reply or prompt is written). Every line and every
// "\r\n" piece of its reply is logged at level 10 as "Terminal < ..." and "Terminal > ...".
//
// An accept that fails (the process is out of descriptors) is logged once per burst and tried
// again after a pause: the console answers again as soon as descriptors are free.
//
// Everything runs as handlers on the given io_context. Start, Stop and the destructor touch the
// acceptor, so they must run where its handlers run: on the worker, or while no thread runs the
// io_context.
// Connections hold themselves alive through their pending operation, so a peer that never reads
// only keeps its own connection waiting.

#include "quorvel/terminal_handler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

class TcpTerminalServer {
 public:
  // `handler` is not owned; it must outlive every connection (they run until they end by
  // themselves or the io_context stops).
  TcpTerminalServer(TerminalHandler* handler, boost::asio::io_context& io);
  // Closes the acceptor (as Stop); open connections are left alone.
  ~TcpTerminalServer();
  TcpTerminalServer(const TcpTerminalServer&) = delete;
  TcpTerminalServer& operator=(const TcpTerminalServer&) = delete;

  // Opens, binds (address reuse on, so a restart right after a session binds again) and listens
  // with the largest backlog, then accepts. A failure throws boost::system::system_error and
  // leaves the acceptor closed.
  void Start(const boost::asio::ip::tcp::endpoint& endpoint);
  // Cancels and closes the acceptor, ignoring errors; new connections are refused from then on.
  // Connections already open run on.
  void Stop();

  // The endpoint the acceptor is bound to (the chosen port when Start was given port 0); the
  // configured endpoint when not listening.
  boost::asio::ip::tcp::endpoint GetEndpoint() const;

  class TcpTerminalConnection;

 private:
  struct Acceptor;

  boost::asio::ip::tcp::endpoint m_endpoint;
  // Shared with the pending accept, which may complete (aborted) after this object is gone.
  std::shared_ptr<Acceptor> m_acceptor;
};
