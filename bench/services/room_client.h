// Pieces of a game's side of the services protocol for benches whose clients are processes of
// their own: one sealed ENet link (handshake, then sealed packets), addresses, the clock.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/secure_link.h"
#include "protocol/services_wire.h"
#include "server/services/services_store.h"

namespace twang::bench {

// Microseconds on the steady clock (for intervals), and since the epoch (to line up with other
// processes' records).
int64_t NowUs();
int64_t WallUs();

std::vector<std::string> Split(const std::string& s, char by);

// Loopback UDP at saturation: a deeper socket queue than the default, on every side alike.
void DeepBuffers(ENetHost* host);

// "HOST:PORT" (an IPv4 address); nullopt when it is not one.
std::optional<ENetAddress> ParseAddress(const std::string& hostPort);

// A player made straight in the store (no sign-in: `passwordHash` may be a cheap one) with a
// session a day long that `token` resumes; false when the store refused either.
bool AddPlayerWithSession(services::ServicesStore& store, const std::string& name,
                          const std::string& passwordHash, const std::string& token);

// One sealed link of a client: connect, the handshake on ENet's connect, then sealed messages.
struct SealedLink {
  ENetPeer* peer = nullptr;
  std::unique_ptr<protocol::link::ClientHandshake> hello;
  std::optional<protocol::link::Session> session;

  // Starts the connection; `owner` is what the peer's data points to for the event loop. ENet
  // gives the link up after timeoutMs to twice that without an answer, pinging every pingMs.
  bool Connect(ENetHost* host, const ENetAddress& to, void* owner, uint32_t timeoutMs = 30000,
               uint32_t pingMs = 500);
  // On ENet's connect: the first half of the handshake.
  void Begin();
  // A packet before the session: the handshake's answer. True once the session is up.
  bool Finish(std::span<const uint8_t> bytes);
  bool Up() const { return peer && session.has_value(); }
  // A raw packet on the channel of its kind.
  void SendRaw(const protocol::wire::Bytes& bytes, bool reliable);
  // A client message, sealed, as request `rid`.
  void Send(const protocol::wire::ClientMessage& m, uint32_t rid, bool reliable = true);
  // The server's packet in an event, opened and read; nullopt when it fails either.
  std::optional<protocol::wire::ReadResult<protocol::wire::ServerMessage>> Read(const ENetEvent& e);
  // Forgets the link at once (the peer is reset: no more events from it).
  void Drop();
};

}  // namespace twang::bench
