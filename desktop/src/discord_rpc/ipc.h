#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "discord_rpc/frame.h"
#include "vl/result.h"

namespace vl::discord {

// Opens the first local presence socket that answers the handshake; -1 when none does.
int connect_ipc();
// One frame: little-endian opcode and length, then the payload.
Result<void> write_frame(int fd, std::uint32_t opcode, std::string_view payload);
// Reads one frame and answers its payload.
Result<std::string> read_frame(int fd);

// The handshake payload for an application id.
std::string handshake_payload(const std::string& client_id);

}  // namespace vl::discord
