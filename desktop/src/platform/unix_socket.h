#pragma once
#include <sys/un.h>

#include <string>
#include <vector>

namespace vl::platform {

// Where per-user sockets live, best first: the runtime folder, then the temp
// folders named by TMPDIR, TMP and TEMP, then /tmp. Only absolute paths count.
std::vector<std::string> socket_folders();
// The runtime folder (XDG_RUNTIME_DIR when absolute), or the empty text.
std::string runtime_folder();
// A folder of this user alone for the sockets of name: name in the runtime
// folder, or name and the user id in the first temp folder. Made when missing;
// empty when what is there is not a private folder of this user.
std::string private_socket_folder(const std::string& name);

// The socket address of a path; false when the path does not fit.
bool unix_address(const std::string& path, sockaddr_un& addr);

// Whether the peer of a connected Unix socket runs as this user.
bool peer_is_this_user(int fd);

// Connects to the socket at path (close-on-exec, non-blocking when asked) and
// keeps the connection only when its peer runs as this user; -1 otherwise.
int connect_unix(const std::string& path, bool nonblocking);

}  // namespace vl::platform
