#include "replay/ranked_replay.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace twang::replay {

namespace {

struct Heard {
  int side = 0;
  std::string text;
};

// The reliable messages of a log, each with its side; false for a log that does not read.
bool ReliableOf(const std::vector<uint8_t>& log, std::vector<Heard>& out) {
  size_t at = 0;
  while (at < log.size()) {
    if (log.size() - at < 11) return false;
    const uint8_t how = log[at];
    // Side and channel, the time (8 bytes) and the length (2), most significant byte first.
    const size_t length = (static_cast<size_t>(log[at + 9]) << 8) | log[at + 10];
    at += 11;
    if (how > 3 || log.size() - at < length) return false;
    if (how & 1) out.push_back({how >> 1, std::string(log.begin() + static_cast<long>(at),
                                                      log.begin() + static_cast<long>(at + length))});
    at += length;
  }
  return true;
}

// Whether the replay's messages of one side (in order) and the log's are one stream seen over
// two spans: the log begins when the room forms, a few messages before the replay's first round,
// and ends where the match was decided, before the replay's last frames. So from some message of
// the log on, the two agree until one of them ends, and that shared run is most of the log.
bool OneStream(const std::vector<std::string>& mine, const std::vector<std::string>& logged) {
  if (mine.empty()) return false;
  for (size_t from = 0; from < logged.size(); ++from) {
    const size_t shared = std::min(mine.size(), logged.size() - from);
    if (shared * 2 < logged.size()) return false;
    if (std::equal(mine.begin(), mine.begin() + static_cast<long>(shared),
                   logged.begin() + static_cast<long>(from)))
      return true;
  }
  return false;
}

}  // namespace

Status MatchesRankedLog(const Replay& replay, const RankedMatchLog& log) {
  if (replay.kind != Kind::Online) return Error{ErrorKind::BadData, "not an online match"};
  if (replay.start.roomId.empty() || replay.start.roomId != log.roomId)
    return Error{ErrorKind::BadData, "the log is of another room"};
  std::vector<Heard> heard;
  if (!ReliableOf(log.log, heard)) return Error{ErrorKind::BadData, "the log does not read"};
  std::vector<std::string> sent, received;
  for (const Frame& f : replay.frames) {
    for (const RoomMessage& m : f.messages) {
      if (!m.reliable) continue;
      if (m.what == RoomMessage::What::Sent) sent.push_back(m.text);
      if (m.what == RoomMessage::What::Received) received.push_back(m.text);
    }
  }
  std::array<std::vector<std::string>, 2> bySide;
  for (const Heard& h : heard) bySide[static_cast<size_t>(h.side)].push_back(h.text);
  for (int mine = 0; mine < 2; ++mine) {
    if (OneStream(sent, bySide[static_cast<size_t>(mine)]) &&
        OneStream(received, bySide[static_cast<size_t>(1 - mine)]))
      return Ok{};
  }
  return Error{ErrorKind::BadData, "the replay's messages are not those of the services' log"};
}

void FetchRankedReplay(GameServices& services, const std::filesystem::path& file,
                       std::function<void(Result<Replay>)> done) {
  auto read = ReadFile(file);
  if (!read) return done(read.error());
  if (read->kind != Kind::Online || read->start.roomId.empty())
    return done(Error{ErrorKind::BadData, "not an online match"});
  auto replay = std::make_shared<Replay>(std::move(read).value());
  services.FetchRankedLog(replay->start.roomId,
                          [replay, done](const RankedMatchLog* log, const std::string& why) {
                            if (!log) return done(Error{ErrorKind::Unavailable, why});
                            if (Status s = MatchesRankedLog(*replay, *log); !s) return done(s.error());
                            done(std::move(*replay));
                          });
}

}  // namespace twang::replay
