// Win reports for the cluster rig's web tier, signed as the game services sign them: prints
// the services' public key (64 hex digits) on the first line, then one line a win without end
//   ROOM WINNER LOSER IDENTITY RESULT
// (the winner's and loser's numbers among players p1..pN, the winner's identity statement and
// the match's signed result). The load client reads as many as it sends; the pipe paces this.
//   mint_wins KEY_FILE PLAYERS SEED
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "protocol/signed_statement.h"

int main(int argc, char** argv) {
  using namespace twang::protocol;
  if (argc != 4) {
    std::fprintf(stderr, "usage: mint_wins KEY_FILE PLAYERS SEED\n");
    return 2;
  }
  std::string error;
  auto keys = LoadOrCreateKeyPair(argv[1], &error);
  if (!keys) {
    std::fprintf(stderr, "mint_wins: %s\n", error.c_str());
    return 1;
  }
  const long players = std::strtol(argv[2], nullptr, 10);
  if (players < 2) {
    std::fprintf(stderr, "mint_wins: PLAYERS must be 2 or more\n");
    return 2;
  }
  std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));
  std::uniform_int_distribution<long> pick(1, players), pickOther(1, players - 1);
  std::printf("%s\n", PublicKeyToHex(keys->publicKey).c_str());
  for (unsigned long n = 1;; ++n) {
    const long w = pick(rng);
    long l = pickOther(rng);
    l += l >= w;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string room = "r" + std::string(argv[3]) + "." + std::to_string(n);
    const std::string winner = "p" + std::to_string(w), loser = "p" + std::to_string(l);
    const std::string identity =
        SignIdentity({winner, "Player " + std::to_string(w), now + 3600}, keys->secretKey);
    const std::string result =
        SignMatchResult({room, winner, loser, 5, 0, std::string(64, '0'), now}, keys->secretKey);
    if (std::printf("%s %ld %ld %s %s\n", room.c_str(), w, l, identity.c_str(), result.c_str()) <
        0)
      return 0;  // the reader is gone
    if (n % 64 == 0 && std::fflush(stdout) != 0) return 0;
  }
}
