/*
 * Runs the client end of a sealed ENet link, plus helpers for clocks, address parsing and seeding
 * accounts. Connect starts the link, Begin sends the first handshake packet raw, and Finish turns
 * the reply into a session that Send seals with and Read opens with. The stage is held in `hello`
 * and `session`: the first exists from Begin until Finish succeeds, the second from then until
 * Drop or the next Connect.
 */
#include "bench/services/room_client.h"

#include "server/services/accounts/accounts.h"

#include <chrono>
#include <ctime>
#include <sstream>

namespace twang::bench {

namespace w = protocol::wire;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::stringstream in(s);
  // Empty parts in the middle are kept but a trailing separator adds none: "a,,b," by ',' gives
  // "a", "", "b", and an empty string gives no parts.
  for (std::string part; std::getline(in, part, by);) out.push_back(part);
  return out;
}

void DeepBuffers(ENetHost* host) {
  // Asks for 4 MiB each way; the results are ignored, and the system may grant less.
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
}

std::optional<ENetAddress> ParseAddress(const std::string& hostPort) {
  const auto colon = hostPort.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) return std::nullopt;
  ENetAddress a{};
  if (enet_address_set_host_ip(&a, hostPort.substr(0, colon).c_str()) != 0) return std::nullopt;
  char* end = nullptr;
  const unsigned long port = std::strtoul(hostPort.c_str() + colon + 1, &end, 10);
  // Refuses trailing text such as "80x", and checks the range before the cast to 16 bits, which
  // would turn 65537 into 1.
  if (*end != '\0' || port == 0 || port > 65535) return std::nullopt;
  a.port = static_cast<uint16_t>(port);
  return a;
}

bool AddPlayerWithSession(services::ServicesStore& store, const std::string& name,
                          const std::string& passwordHash, const std::string& token) {
  const services::Account a{services::NewPlayerId(), name, name, passwordHash};
  // The session is written only after the account is accepted, and holds the token's hash, not the
  // token. If the session is refused, the account is not removed here.
  return store.CreateAccount(a) &&
         store.PutSession({services::HashSessionToken(token), a.playerId,
                           static_cast<int64_t>(std::time(nullptr)) + 86400, {},
                           services::TokenState::Current});
}

bool SealedLink::Connect(ENetHost* host, const ENetAddress& to, void* owner, uint32_t timeoutMs,
                         uint32_t pingMs) {
  // Clearing the old state keeps Up() false until a new handshake finishes, so nothing is sealed
  // with an earlier link's session.
  hello.reset();
  session.reset();
  peer = enet_host_connect(host, &to, w::kChannelCount, 0);
  if (!peer) return false;
  peer->data = owner;
  enet_peer_ping_interval(peer, pingMs);
  enet_peer_timeout(peer, 32, timeoutMs, timeoutMs * 2);
  return true;
}

void SealedLink::Begin() {
  hello = std::make_unique<protocol::link::ClientHandshake>();
  SendRaw(hello->Hello(), true);
}

bool SealedLink::Finish(std::span<const uint8_t> bytes) {
  // A reply before Begin, or a second one after success, ends here and leaves any session
  // untouched.
  if (!hello) return false;
  auto outcome = hello->Finish(bytes, std::nullopt);
  if (!outcome.ok()) return false;
  session.emplace(std::move(*outcome.session));
  hello.reset();
  return true;
}

void SealedLink::SendRaw(const w::Bytes& bytes, bool reliable) {
  if (!peer) return;
  ENetPacket* packet =
      enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet takes ownership of the packet only when the send succeeds; after a failure it must be
  // destroyed here.
  if (enet_peer_send(peer, reliable ? w::kChannelReliable : w::kChannelUnreliable, packet) != 0)
    enet_packet_destroy(packet);
}

void SealedLink::Send(const w::ClientMessage& m, uint32_t rid, bool reliable) {
  if (!Up()) return;
  // The channel also goes into the seal, and Read opens with the channel of arrival, so this
  // choice must match the one in SendRaw.
  const uint8_t channel = reliable ? w::kChannelReliable : w::kChannelUnreliable;
  SendRaw(session->Seal(channel, w::WriteClientPacket(rid, m)), reliable);
}

// Needs a receive event, since e.packet is dereferenced; the packet is not destroyed here.
std::optional<w::ReadResult<w::ServerMessage>> SealedLink::Read(const ENetEvent& e) {
  if (!session) return std::nullopt;
  auto opened = session->Open(e.channelID, std::span<const uint8_t>(e.packet->data, e.packet->dataLength));
  if (!opened) return std::nullopt;
  auto read = w::ReadServerPacket(*opened);
  if (!read.ok()) return std::nullopt;
  return read;
}

void SealedLink::Drop() {
  if (peer) {
    // Clears the owner pointer first. The reset sends the other end no notice, so it learns of the
    // loss by its own timeout.
    peer->data = nullptr;
    enet_peer_reset(peer);
  }
  peer = nullptr;
  hello.reset();
  session.reset();
}

}  // namespace twang::bench
