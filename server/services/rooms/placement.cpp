#include "server/services/rooms/placement.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace twang::services {

namespace {

// BLAKE2b of "room id \n relay address", its first 8 bytes: scores that are the same in every
// process and spread evenly over the relays.
uint64_t Score(const std::string& roomId, const std::string& relay) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 8);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(roomId.data()),
                            roomId.size());
  const unsigned char separator = '\n';
  crypto_generichash_update(&state, &separator, 1);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(relay.data()),
                            relay.size());
  unsigned char out[8];
  crypto_generichash_final(&state, out, sizeof out);
  uint64_t score = 0;
  for (unsigned char byte : out) score = score << 8 | byte;
  return score;
}

}  // namespace

std::string PlaceRoom(const std::string& roomId, const std::vector<std::string>& relays) {
  std::string best;
  uint64_t bestScore = 0;
  for (const std::string& relay : relays) {
    const uint64_t score = Score(roomId, relay);
    // Ties (as good as never) go to the smaller address, so the answer is the same everywhere.
    if (best.empty() || score > bestScore || (score == bestScore && relay < best)) {
      best = relay;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace twang::services
