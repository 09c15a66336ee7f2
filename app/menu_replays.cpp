/*
 * Wires the shelf's callbacks to the replay functions: listing reads the folder anew on each call
 * and flattens the result into entries, the others pass the file path on.
 */
#include "app/menu_replays.h"

#include "platform/settings.h"
#include "replay/ranked_replay.h"
#include "replay/replay_folder.h"

namespace twang {

void FillReplayShelf(Runtime& rt, ReplayShelf& shelf) {
  // Worked out once, so a later change of dataDir does not reach a shelf already filled.
  const std::filesystem::path folder = replay::FolderIn(rt.Config().dataDir);
  shelf.list = [folder] {
    std::vector<ReplayEntry> out;
    for (replay::Listed& l : replay::List(folder)) {
      ReplayEntry e;
      e.file = l.file;
      e.starred = l.starred;
      e.error = l.error;
      if (l.replay) {
        const replay::Summary& s = l.replay->summary;
        e.unixTime = l.replay->unixTime;
        e.opponent = s.opponent;
        e.wins1 = s.wins1;
        e.wins2 = s.wins2;
        e.seconds = s.gameSeconds;
        // An online replay with an empty room id counts as unranked.
        e.ranked = l.replay->kind == replay::Kind::Online && !l.replay->start.roomId.empty();
      } else if (e.error.empty()) {
        // Without a replay the entry still carries an error; a reason already given is kept.
        e.error = "unreadable";
      }
      out.push_back(std::move(e));
    }
    return out;
  };
  shelf.star = [](const std::filesystem::path& f, bool on) { return replay::SetStarred(f, on); };
  shelf.remove = [](const std::filesystem::path& f) { return replay::Remove(f); };
  shelf.exportTo = [](const std::filesystem::path& f, const std::filesystem::path& to) {
    return replay::Export(f, to);
  };
  // Captured by reference: the services must outlive this callback.
  shelf.fetchRanked = [&services = rt.Services()](const std::filesystem::path& f,
                                                   std::function<void(Status)> done) {
    replay::FetchRankedReplay(services, f, [done = std::move(done)](Result<replay::Replay> checked) {
      // The replay itself is dropped; done gets only success or the error.
      done(checked ? Status(Ok{}) : Status(checked.error()));
    });
  };
}

}  // namespace twang
