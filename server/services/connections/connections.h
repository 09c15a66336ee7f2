// The services' connections over ENet: the host, the limits every connection is held to (per
// address, packets a second, requests waiting), the sealed link of each connection (its
// handshake, then every packet opened and sealed), the reading of request packets and the
// sending of answers, and the store work of each connection, run on the worker threads one
// request at a time in order. Network thread only, except where said.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "protocol/secure_link.h"
#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"
#include "server/services/services_settings.h"
#include "server/services/connections/worker_pool.h"
#include "server/services/metrics/services_metrics.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

namespace twang::services {

using Clock = std::chrono::steady_clock;

// The work of a request that leaves the network thread runs on a worker and returns what to do
// on the network thread with its result (or nothing).
using Finish = std::function<void()>;
using Work = std::function<Finish()>;

// Allows `rate` events a second on average and `burst` at once.
struct TokenBucket {
  double tokens = 0;
  Clock::time_point last;
  bool Take(double rate, double burst, Clock::time_point now);
};

struct Connection {
  _ENetPeer* peer = nullptr;
  uint32_t ip = 0;
  TokenBucket bucket;
  uint64_t refused = 0;      // packets over the rate
  std::string playerId;      // empty: not signed in
  std::string tokenHash;      // the token this connection was last given
  std::string sessionFamily;  // the session it belongs to (the hash of the session's first token)
  std::deque<Work> waiting;  // store work of this connection, one at a time in order
  bool busy = false;
  bool closing = false;      // refused: nothing more is read
  // Set once the handshake is done; before it only a handshake is read and nothing but a
  // refusal is sent.
  std::optional<protocol::link::Session> link;
};

// What the connections hand on: each well-formed request, and each connection that is gone.
class ConnectionEvents {
 public:
  virtual ~ConnectionEvents() = default;
  virtual void OnRequest(uint64_t connId, Connection& c, uint32_t requestId,
                         protocol::wire::ClientMessage& message) = 0;
  // Before the connection is forgotten.
  virtual void OnDropped(uint64_t connId, Connection& c) = 0;
};

class Connections {
 public:
  // keys: the server's long-term pair, which signs each handshake; outlives this.
  Connections(const ServicesSettings& settings, const protocol::KeyPair& keys,
              ConnectionEvents& events);
  ~Connections();  // closes
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Binds the host and starts the workers; the bound port.
  Result<uint16_t> Listen();
  // Serves the host for up to a millisecond, then runs the finished work.
  void Serve();
  // Sends what is queued now.
  void Flush();
  // Lets the work under way finish (its answers are dropped), drops every connection and the
  // host. Idempotent; from the thread that joined the network thread.
  void Close();

  Connection* Find(uint64_t connId);
  // Milliseconds since the connection last sent anything (ENet's pings and acks included); 0 for
  // a connection that is not there.
  uint32_t SilentMs(uint64_t connId);
  void Send(uint64_t connId, uint32_t requestId, const protocol::wire::ServerMessage& m,
            bool reliable = true);
  // An encoded packet (sealed on the way out like every other). `bytes` is not one of the
  // buffers Send writes into: a caller's own, kept or reused.
  void SendPacket(uint64_t connId, const protocol::wire::Bytes& bytes, bool reliable = true);
  // Sends the error and closes the connection; nothing more is read from it.
  void Refuse(uint64_t connId, protocol::wire::ErrorKind kind, const std::string& text);
  // Queues store work for the connection, behind its earlier work; too much waiting refuses it.
  void Enqueue(uint64_t connId, Work work);
  // Store work that answers nobody (a finished room's record); dropped if the server stops first.
  void Background(std::function<void()> job);
  // Store work of the server's own (a heartbeat, the mail of other front ends) whose finish runs
  // on the network thread; neither runs if the server stops first.
  void BackgroundWork(Work work);

  // What this process counts; every component counts through its connections.
  ServicesMetrics& Metrics() { return metrics_; }
  const ServicesMetrics& Metrics() const { return metrics_; }

 private:
  void OnConnect(_ENetPeer* peer);
  void OnDisconnect(_ENetPeer* peer);
  void OnReceive(_ENetPeer* peer, uint8_t channel, const _ENetPacket* packet);
  // Answers a client's handshake, or refuses what came before one.
  void OnHandshake(uint64_t connId, Connection& c, std::span<const uint8_t> bytes);
  // Seals the packet for the connection (a refusal before the handshake goes in clear).
  void SendOn(Connection& c, const protocol::wire::Bytes& bytes, bool reliable);
  void Dispatch(uint64_t connId);
  void RunFinished();

  const ServicesSettings& settings_;
  const protocol::KeyPair& keys_;
  ConnectionEvents& events_;
  _ENetHost* host_ = nullptr;
  WorkerPool pool_;
  std::mutex finishedMutex_;
  std::vector<std::function<void()>> finished_;  // results waiting for the network thread
  uint64_t nextConnId_ = 1;
  std::unordered_map<uint64_t, Connection> conns_;
  std::unordered_map<uint32_t, size_t> connsPerIp_;
  ServicesMetrics metrics_;
  // Reused for every packet, so that relaying allocates nothing for them: what Send encodes,
  // what SendOn seals, what OnReceive opens.
  protocol::wire::Bytes plain_, sealed_, opened_;
};

}  // namespace twang::services
