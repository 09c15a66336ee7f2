// A ranked match's replay, vouched for by the game services: the local replay of an online
// match, played only once the room's log as the services keep it (checked against its signed
// result) holds the very messages the replay does. A log alone cannot drive the duel (it lacks
// each game's random state and its player's input), so a match whose local replay is gone has
// no ranked replay.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.h"
#include "platform/game_services.h"
#include "replay/replay_file.h"

namespace twang::replay {

// Whether the replay is a match of this log: the reliable messages it sent, in order, are one
// side's in the log and those it received the other side's, where the two overlap (the log ends
// once the match is decided; the replay goes on to the match's last frame). BadData with the
// reason otherwise.
Status MatchesRankedLog(const Replay& replay, const RankedMatchLog& log);

// For the Replays screen: reads the replay file of an online match, fetches its room's log from
// the services and hands the replay back once the two agree (done, on the main thread), or why
// not: a file that does not read, a bot match, services that keep no log or refuse it, a log
// that is not this replay's.
void FetchRankedReplay(GameServices& services, const std::filesystem::path& file,
                       std::function<void(Result<Replay>)> done);

}  // namespace twang::replay
