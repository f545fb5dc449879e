/*
 * Runs one stream of the end-to-end harness. The optional target decides both how the pipeline
 * gets its connection and which of the two HTTP observers plays the request side. Start wires the
 * observers, the pipeline and the finish completions first and only then sets the stages going;
 * when the stream is over, OnEnded reports it to the E2eEnd that it was created for.
 */
#include "tests/support/e2e_stream.h"

#include "common/data_header.h"
#include "common/data_tcp_sendrecv.h"
#include "common/tcp_socket_connector.h"
#include "common/ticks.h"
#include "http/http_socks_parser.h"
#include "tests/support/e2e_end.h"


RefCountPtr<E2eStream> E2eStream::Create(E2eEnd* end, uint32_t id) {
  return RefCountPtr<E2eStream>(new E2eStream(end, id));
}

E2eStream::E2eStream(E2eEnd* end, uint32_t id)
    : RefCountBase("E2eStream", None),
      PeerStream("E2eStream", end->MainBranch(), id, end->Settings().roundTripMs, end->Settings().drainTimeoutMs,
                 end->Settings().lingerMs),
      m_end(end) {}

E2eStream::~E2eStream() = default;

void E2eStream::Start(const std::optional<boost::asio::ip::tcp::endpoint>& target) {
  const PipelineSettings& s = m_end->Settings();
  if (!target) {
    // Buffer sizes of the accepted socket, as the client sets them; a refusal changes nothing.
    boost::system::error_code ignored;
    m_socket->socket().set_option(boost::asio::socket_base::receive_buffer_size(int(s.tcpReceiveBufferSize)), ignored);
    m_socket->socket().set_option(boost::asio::socket_base::send_buffer_size(int(s.tcpSendBufferSize)), ignored);
  }
  // Both stay null without `httpObservers`, and Build is then given no observers.
  http_socks_parser* recvObserver = nullptr;
  http_socks_parser* sendObserver = nullptr;
  if (s.httpObservers) {
    m_recvObserver = std::make_unique<http_socks_parser>();
    m_sendObserver = std::make_unique<http_socks_parser>();
    // The request side is the one that sees what the browser sends: the receiver's bytes on the
    // client end, the sender's bytes on the server end.
    if (!target) {
      m_recvObserver->SetRequestSide(m_sendObserver.get());
      m_sendObserver->SetResponseSide();
    } else {
      m_sendObserver->SetRequestSide(m_recvObserver.get());
      m_recvObserver->SetResponseSide();
    }
    recvObserver = m_recvObserver.get();
    sendObserver = m_sendObserver.get();
  }
  m_pipe.Build(m_branch, m_socket, target.has_value(), m_id, s, m_end->InputPool(), m_end->CreateDataInput(),
               m_end->CreateDataInput(), recvObserver, sendObserver, nullptr);
  // Comes after Build because it goes through the pipeline's receiver stage.
  if (s.httpObservers) m_pipe.receiver->EnableParsing(true);

  // Set before the connector, receiver and sender are started, so that a stage that finishes early
  // already has its completion.
  SetFinishCompletions();

  // Without a target the accepted socket is already connected and this step is skipped.
  if (target) m_pipe.connector->Connect(*target);
  m_pipe.receiver->Start();
  m_pipe.sender->Start();
}

void E2eStream::OnEnded(bool closed, bool drained) {
  m_end->StreamFinished(RefCountPtr<E2eStream>(this), closed, drained);
}
