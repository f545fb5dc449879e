/*
 * Picks the consumer for each datagram by a chain of checks: header length, type, length for that
 * type, session, then stream lookup. A null result means that no consumer gets the block. Drops at
 * the session check are counted, and LogDrops adds them to the login handler's rejected replies to
 * see whether there is news to log.
 */
#include "quorvel/datagram_router.h"

#include "common/data_header.h"
#include "common/loss_service_messages.h"
#include "common/ticks.h"
#include "support/logfile.h"

RefCountPtr<DatagramRouter> DatagramRouter::Create(RouterSession& session, StreamLookup& streams,
                                                   const RefCountPtr<DataConsumer>& protoBuffer) {
  return RefCountPtr<DatagramRouter>(new DatagramRouter(session, streams, protoBuffer));
}

DatagramRouter::DatagramRouter(RouterSession& session, StreamLookup& streams,
                               const RefCountPtr<DataConsumer>& protoBuffer)
    : RefCountBase("DatagramRouter", None),
      m_session(session),
      m_streams(streams),
      m_protoBuffer(protoBuffer),
      m_streamDataTick(TickLongAgo()),
      m_dropsLogTick(TickLongAgo()) {}

RefCountPtr<DataConsumer> DatagramRouter::Solve(memblockref_t<DataContext> block) {
  block.set_offset(0);
  const uint32_t length = block.get_payload_length();
  if (length < BaseHeader::size()) return nullptr;
  const uint8_t* p = block.get_data();
  const uint8_t type = BaseHeader::At(p).type;
  // Control messages carry no session: the login handler checks them itself.
  if (type <= 0xEF) return m_protoBuffer;

  bool data = false;
  uint32_t minimum = kServiceHeaderLength;
  if (IS_PACKET_TYPE_STREAM_DATA(type)) {
    data = true;
    minimum = kStreamDataHeaderLength;
  } else if (type == kTypeRecvAck || type == kTypeRecvWait) {
    minimum = kSeqServiceLength;
  } else if (type != kTypeLossRequest && type != kTypeBreakRequest && type != kTypeBreakResponse) {
    return nullptr;  // 0xFD..0xFF: nothing the server sends after the split
  }
  // Must precede the reads of stream id and session value. With 13 bytes a 0xFA passes, while a
  // 0xF0 is dropped uncounted.
  if (length < minimum) return nullptr;

  const uint32_t id = NetOrderT<uint32_t>::At(p + kStreamIdOffset);
  const uint32_t value = BaseHeader::At(p).sessionKey;
  // The order matters: an unknown value is offered for adoption only while logged in and for a
  // registered stream, so a made-up stream id cannot change the session.
  if (!m_session.IsLoggedIn() ||
      (!m_session.IsKnownSessionValue(value) && !(m_streams.Find(id, data) && m_session.AdoptSessionValue(value)))) {
    ++m_sessionDrops;
    return nullptr;
  }
  // Comes before the lookup, so messages for streams already gone count as an answer too.
  m_session.NoteSessionAnswer();

  // Set before the lookup because the login handler may get this block as well.
  block.context().streamId = id;
  if (RefCountPtr<DataConsumer> consumer = m_streams.Find(id, data)) {
    m_streamDataTick = TickCount();
    return consumer;
  }
  // The server keeps asking about a stream we no longer have: the login handler answers.
  if (type == kTypeRecvAck || type == kTypeRecvWait || type == kTypeBreakRequest) return m_protoBuffer;
  if (type == kTypeBreakResponse) m_streams.NoteBreakAnswered(id);
  return nullptr;
}

void DatagramRouter::LogDrops() {
  constexpr int32_t kLogIntervalMs = 5000;
  const uint64_t replies = m_session.GetRejectedReplies();
  const uint64_t session = m_sessionDrops.load();
  const uint32_t now = TickCount();
  // Drops held back by the interval are not lost: with 3 logged at 0 ms and 2 more at 1000 ms, the
  // first call from 5000 ms on logs totals adding up to 5.
  if (replies + session == m_loggedDrops || !TickElapsedAtLeast(now, m_dropsLogTick, kLogIntervalMs)) return;
  m_loggedDrops = replies + session;
  m_dropsLogTick = now;
  g_logfile.Format(m_session.IsLoggedIn() ? LOG_LEVEL_DETAIL : LOG_LEVEL_BASIC,
                   "Dropped datagrams: %1% login replies that failed their checks, %2% with an unknown session value",
                   replies, session);
}
