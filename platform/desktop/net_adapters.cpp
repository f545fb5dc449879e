/*
 * Talks to the kernel over route netlink to list network interfaces and to give one of them an
 * IPv4 address. Both operations build a request that starts with its netlink header, open a new
 * RouteSocket and pass the request to Exchange. List gathers interfaces in a callback while the
 * dump runs, and asks ethtool for the drivers after it has ended. AddIPv4 checks its text first,
 * so nothing is sent for a bad address or mask.
 */
#include "platform/desktop/net_adapters.h"

#include <cerrno>
#include <cstring>

// <net/if.h> before the kernel's headers, which would otherwise define its names a second time.
#include <net/if.h>

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace desktop {

namespace {

// Call this straight after the failing call, before close or anything else that may change errno.
std::error_code LastError() { return {errno, std::system_category()}; }

// One request at a time on a route netlink socket; replies are matched by sequence number.
class RouteSocket {
 public:
  // A failed socket or bind leaves m_fd at -1 and the reason in m_error, which Exchange then
  // returns, so callers need no check of their own after construction.
  RouteSocket() {
    m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0) {
      m_error = LastError();
      return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      m_error = LastError();
      close(m_fd);
      m_fd = -1;
    }
  }
  ~RouteSocket() {
    if (m_fd >= 0) close(m_fd);
  }
  // The destructor closes m_fd, so a copy would close the same descriptor twice.
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;

  // Sends the request (its sequence number is set here) and hands every reply message to
  // `onMessage` until the kernel ends the answer. Returns the kernel's error, if any.
  // `interrupted` is set when a dump changed under way and should be asked again.
  template <typename OnMessage>
  std::error_code Exchange(nlmsghdr* request, OnMessage onMessage, bool* interrupted = nullptr) {
    if (m_fd < 0) return m_error;
    request->nlmsg_seq = ++m_sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(m_fd, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
      return LastError();
    // NLM_F_DUMP is made of two bits, so both must be present; testing for a non-zero result would
    // also match a request carrying just one of them.
    const bool dump = (request->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    // The buffer is shared by all exchanges on a thread, so onMessage must not start another
    // Exchange and must copy whatever it wants to keep.
    alignas(nlmsghdr) static thread_local char buffer[64 * 1024];
    for (;;) {
      const ssize_t received = recv(m_fd, buffer, sizeof(buffer), 0);
      if (received < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      int left = int(received);
      for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
        // Skips messages that do not belong to the current request, such as late replies to an
        // earlier one.
        if (m->nlmsg_seq != m_sequence) continue;
        if (interrupted && (m->nlmsg_flags & NLM_F_DUMP_INTR)) *interrupted = true;
        if (m->nlmsg_type == NLMSG_DONE) return {};
        if (m->nlmsg_type == NLMSG_ERROR) {
          const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
          // An error message with code 0 is the kernel's acknowledgement, which is how a request
          // with NLM_F_ACK ends on success. Real errors arrive negated, so -EPERM is returned as
          // EPERM.
          if (e->error == 0) return {};
          return {-e->error, std::system_category()};
        }
        onMessage(m);
        // Without a dump, one matching message is the whole answer; waiting for NLMSG_DONE would
        // block.
        if (!dump) return {};
      }
    }
  }

 private:
  int m_fd = -1;
  std::error_code m_error;
  std::uint32_t m_sequence = 0;
};

// Appends one attribute at the aligned end of the message and moves nlmsg_len past it. There is no
// bounds check, so the caller must reserve the room: a 4-byte address takes 8 bytes with its
// header.
void AddAttribute(nlmsghdr* message, unsigned short type, const void* data, unsigned short size) {
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(message) + NLMSG_ALIGN(message->nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = RTA_LENGTH(size);
  std::memcpy(RTA_DATA(attribute), data, size);
  message->nlmsg_len = NLMSG_ALIGN(message->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// The driver's name as ethtool reports it ("" when the interface has none), asked in the
// caller's network namespace, which sysfs would not be.
std::string DriverOf(const std::string& name) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  ifreq request{};
  // Copies at most IFNAMSIZ - 1 characters; the zeroed request supplies the terminator.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  request.ifr_data = reinterpret_cast<char*>(&info);
  std::string driver;
  if (ioctl(fd, SIOCETHTOOL, &request) == 0) driver.assign(info.driver, strnlen(info.driver, sizeof(info.driver)));
  close(fd);
  return driver;
}

bool ParseIPv4(const std::string& text, in_addr& out) { return inet_pton(AF_INET, text.c_str(), &out) == 1; }

}  // namespace

int MaskPrefixLength(const std::string& mask) {
  in_addr parsed{};
  if (!ParseIPv4(mask, parsed)) return -1;
  const std::uint32_t bits = ntohl(parsed.s_addr);
  const int length = __builtin_popcount(bits);
  // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t contiguous = length == 0 ? 0 : ~std::uint32_t(0) << (32 - length);
  return bits == contiguous ? length : -1;
}

std::vector<NetAdapter> NetAdapters::List() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    struct {
      nlmsghdr header;
      ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.info.ifi_family = AF_UNSPEC;

    std::vector<NetAdapter> adapters;
    bool interrupted = false;
    RouteSocket socket;
    const std::error_code error = socket.Exchange(
        &request.header,
        [&](const nlmsghdr* m) {
          if (m->nlmsg_type != RTM_NEWLINK) return;
          const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(m));
          if (info->ifi_type == ARPHRD_LOOPBACK || (info->ifi_flags & IFF_LOOPBACK)) return;
          NetAdapter adapter;
          adapter.index = info->ifi_index;
          int left = int(IFLA_PAYLOAD(m));
          for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            const auto* data = static_cast<const std::uint8_t*>(RTA_DATA(a));
            const std::size_t size = RTA_PAYLOAD(a);
            if (a->rta_type == IFLA_IFNAME)
              adapter.name.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
            else if (a->rta_type == IFLA_ADDRESS)
              adapter.hardwareAddress.assign(data, data + size);
          }
          adapters.push_back(std::move(adapter));
        },
        &interrupted);
    if (error) return {};
    // An interrupted dump may mix old and new state, so its list is dropped and the kernel asked
    // again, five attempts at most before giving up with an empty list.
    if (interrupted) continue;
    for (NetAdapter& adapter : adapters) {
      const std::string driver = DriverOf(adapter.name);
      adapter.description = driver.empty() ? adapter.name : adapter.name + " (" + driver + ")";
    }
    return adapters;
  }
  return {};
}

std::error_code NetAdapters::AddIPv4(int index, const std::string& address, const std::string& mask) {
  in_addr local{};
  const int prefix = MaskPrefixLength(mask);
  if (!ParseIPv4(address, local) || prefix < 0) return std::make_error_code(std::errc::invalid_argument);
  in_addr broadcast{};
  broadcast.s_addr = local.s_addr | htonl(prefix == 0 ? ~0u : ~(~0u << (32 - prefix)));

  struct {
    nlmsghdr header;
    ifaddrmsg info;
    char attributes[64];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_NEWADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  request.info.ifa_family = AF_INET;
  request.info.ifa_prefixlen = std::uint8_t(prefix);
  request.info.ifa_scope = RT_SCOPE_UNIVERSE;
  request.info.ifa_index = unsigned(index);
  AddAttribute(&request.header, IFA_LOCAL, &local, sizeof(local));
  AddAttribute(&request.header, IFA_ADDRESS, &local, sizeof(local));
  // Prefixes 31 and 32 leave no address over for broadcast.
  if (prefix < 31) AddAttribute(&request.header, IFA_BROADCAST, &broadcast, sizeof(broadcast));

  RouteSocket socket;
  const std::error_code error = socket.Exchange(&request.header, [](const nlmsghdr*) {});
  // NLM_F_EXCL makes the kernel refuse an address that is already there, and that refusal counts
  // as success.
  if (error == std::errc::file_exists) return {};
  return error;
}

}  // namespace desktop
