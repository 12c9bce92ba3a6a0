/*
 * Asks the kernel over a netlink socket who owns the other end of a TCP connection and compares
 * that user with the process's effective one. Each failed step leaves the answer false.
 */
#include "platform/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vl::platform {
namespace {

// Header and request lie together because they are sent as one message.
struct DiagRequest {
  nlmsghdr head;
  inet_diag_req_v2 req;
};

}  // namespace

bool loopback_peer_is_this_user(int fd) {
  sockaddr_in local{}, peer{};
  socklen_t len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) return false;
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;

  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return false;
  // The peer's socket is the one whose source is our peer and whose destination is us.
  DiagRequest msg{};
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.head.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  // All state bits are set, so the lookup is not narrowed to established connections.
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = peer.sin_port;
  msg.req.id.idiag_dport = local.sin_port;
  msg.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  msg.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool ours = false;
  if (sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == ssize_t(sizeof msg)) {
    alignas(nlmsghdr) char buf[1024];
    ssize_t n = recv(nl, buf, sizeof buf, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(buf);
    // A lookup that finds nothing is answered with an error message of another type, which this
    // check turns away before the payload is read as a socket.
    if (n > 0 && NLMSG_OK(h, std::size_t(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      auto* found = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
      ours = found->idiag_uid == geteuid();
    }
  }
  close(nl);
  return ours;
}

}  // namespace vl::platform
