#include "common/data_branch.h"

#include <algorithm>

namespace {
template <class T>
void RemoveFirst(std::vector<T*>& registry, T* item) {
  if (!item) return;
  auto it = std::find(registry.begin(), registry.end(), item);
  if (it != registry.end()) registry.erase(it);
}

std::string SubName(DataBranch* branch, const char* suffix) {
  return std::string(branch ? branch->GetName() : "") + suffix;
}
}  // namespace

DataBranch::DataBranch(const char* name, IoService* ioService, uint32_t id)
    : RefCountBase(name, None), m_ioService(ioService), m_id(id) {}

DataBranch::DataBranch(const char* name, DataBranch* parent, uint32_t id)
    : RefCountBase(name, Child, parent), m_ioService(parent->m_ioService), m_id(id) {}

RefCountPtr<DataBranch> DataBranch::Create(const char* name, const RefCountPtr<DataBranch>& branch, uint32_t id) {
  BOOST_ASSERT(branch.get());
  return RefCountPtr<DataBranch>(new DataBranch(name, branch.get(), id));
}

RefCountPtr<DataBranch> DataBranch::Create(const char* name, IoService* ioService, uint32_t id) {
  return RefCountPtr<DataBranch>(new DataBranch(name, ioService, id));
}

RefCountPtr<DataBranch::Timer> DataBranch::CreateTimer() { return RefCountPtr<Timer>(new Timer(this)); }
RefCountPtr<DataBranch::TCPSocket> DataBranch::CreateTCPSocket() { return RefCountPtr<TCPSocket>(new TCPSocket(this)); }
RefCountPtr<DataBranch::UDPSocket> DataBranch::CreateUDPSocket() { return RefCountPtr<UDPSocket>(new UDPSocket(this)); }

void DataBranch::AddNode(Node* node) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (node) m_nodes.push_back(node);
}
void DataBranch::RemoveNode(Node* node) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  RemoveFirst(m_nodes, node);
}
void DataBranch::AddTCPSocket(TCPSocket* socket) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (socket) m_tcpSockets.push_back(socket);
}
void DataBranch::RemoveTCPSocket(TCPSocket* socket) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  RemoveFirst(m_tcpSockets, socket);
}
void DataBranch::AddUDPSocket(UDPSocket* socket) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (socket) m_udpSockets.push_back(socket);
}
void DataBranch::RemoveUDPSocket(UDPSocket* socket) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  RemoveFirst(m_udpSockets, socket);
}
void DataBranch::AddTimer(Timer* timer) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (timer) m_timers.push_back(timer);
}
void DataBranch::RemoveTimer(Timer* timer) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  RemoveFirst(m_timers, timer);
}

bool DataBranch::BranchLockEnter() {
  if (!TryBranchLockEnter()) throw Zo_InterruptedException();
  return true;
}

bool DataBranch::TryBranchLockEnter() {
  // No mutex: every handler passes here. The count goes up before the shutdown flag is read,
  // and DoShutdown sets the flag before it reads the count (both sequentially consistent), so
  // either the handler sees the shutdown or the shutdown sees the handler, whose exit then
  // shuts the nodes down.
  m_locksCount.fetch_add(1, std::memory_order_seq_cst);
  if (!m_bShutdown.load(std::memory_order_seq_cst)) return true;
  BranchLockExit();
  return false;
}

void DataBranch::BranchLockExit() {
  const int32_t before = m_locksCount.fetch_sub(1, std::memory_order_seq_cst);
  if (before <= 0) {
    // An exit without an enter: put the count back and report it.
    m_locksCount.fetch_add(1, std::memory_order_seq_cst);
    QV_ASSERT_NOTHROW(m_locksCount > 0);
    return;
  }
  if (before == 1 && m_bShutdown.load(std::memory_order_seq_cst) && !m_bNodesShut.exchange(true)) {
    RefCountPtr<DataBranch> keep(this);  // shutting the nodes down may drop the last other holder
    ShutdownNodes();
  }
}

void DataBranch::Shutdown() {
  RefCountPtr<DataBranch> keep(this);
  // Sockets and timers may be closed only on the thread that runs their handlers.
  m_ioService->RunOnWorker([keep] { keep->DoShutdown(); });
}

void DataBranch::DoShutdown() {
  RefCountPtr<DataBranch> keep(this);
  const bool wasShutdown = m_bShutdown.exchange(true, std::memory_order_seq_cst);
  BOOST_ASSERT(!wasShutdown);
  const bool shutNodes = m_locksCount.load(std::memory_order_seq_cst) == 0 && !m_bNodesShut.exchange(true);
  CloseAll();
  if (shutNodes) ShutdownNodes();
}

bool DataBranch::IsShutdown() const { return m_bShutdown.load(std::memory_order_acquire); }

bool DataBranch::IsNodesShut() const { return m_bNodesShut.load(std::memory_order_acquire); }

template <class T>
std::vector<RefCountPtr<T>> DataBranch::LiveCopies(const std::vector<T*>& registry) {
  std::vector<RefCountPtr<T>> copies;
  copies.reserve(registry.size());
  for (T* item : registry) {
    // An object whose last reference is gone is on its way out; reviving it would destroy it twice.
    if (item->TryAddRef()) copies.emplace_back(item, false);
  }
  return copies;
}

void DataBranch::CloseAll() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_bClosed) return;
  m_bClosed = true;
  for (auto& timer : LiveCopies(m_timers)) timer->Cancel();
  boost::system::error_code ignored;
  for (auto& socket : LiveCopies(m_udpSockets)) socket->socket().close(ignored);
  for (auto& socket : LiveCopies(m_tcpSockets)) socket->socket().close(ignored);
}

void DataBranch::ShutdownNodes() {
  RefCountPtr<DataBranch> keep(this);
  std::vector<RefCountPtr<Node>> nodes;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    nodes = LiveCopies(m_nodes);
  }
  // Outside m_mutex: a node's shutdown takes the node's own mutex, and other threads that hold
  // such a mutex create timers and sockets of this branch, which takes m_mutex. The counted
  // copies keep every node alive through the calls; nodes created meanwhile are not told.
  for (auto& node : nodes) node->OnShutdown();
  nodes.clear();
}

void DataBranch::SetRoundTripTime(uint32_t ms) {
  std::lock_guard<std::mutex> lock(m_rttMutex);
  m_roundTripTime = ms;
}

uint32_t DataBranch::GetRoundTripTime() const {
  std::lock_guard<std::mutex> lock(m_rttMutex);
  return m_roundTripTime;
}

DataBranch::Node::Node(DataBranch* branch)
    : RefCountBase(SubName(branch, "::Node").c_str(), Child, branch), m_branch(branch) {
  m_branch->AddNode(this);
}

DataBranch::Node::~Node() { m_branch->RemoveNode(this); }

DataBranch::TCPSocket::TCPSocket(DataBranch* branch)
    : RefCountBase(SubName(branch, "::TCPSocket").c_str(), Child, branch), m_branch(branch), m_socket(branch->context()) {
  m_branch->AddTCPSocket(this);
}

DataBranch::TCPSocket::~TCPSocket() {
  // Unregister before the socket member goes, so CloseAll never sees a half-destroyed socket.
  m_branch->RemoveTCPSocket(this);
}

DataBranch::UDPSocket::UDPSocket(DataBranch* branch)
    : RefCountBase(SubName(branch, "::UDPSocket").c_str(), Child, branch), m_branch(branch), m_socket(branch->context()) {
  m_branch->AddUDPSocket(this);
}

DataBranch::UDPSocket::~UDPSocket() { m_branch->RemoveUDPSocket(this); }

DataBranch::Timer::Timer(DataBranch* branch)
    : RefCountBase(SubName(branch, "::Timer").c_str(), Child, branch), m_branch(branch), m_timer(branch->context()) {
  m_branch->AddTimer(this);
}

DataBranch::Timer::~Timer() { m_branch->RemoveTimer(this); }

void DataBranch::Timer::Cancel() {
  ++m_generation;
  m_timer.cancel();
}
