// The game run to its end by an end-to-end test, offline and alone in the test's folder.
#pragma once

#include <string>

#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace twang::test {

// `binary` with `args`, its config folder the test's own and its data in dir/data. By default no
// web server answers at webUrl and no services at theirs, so a run never starts or joins the
// game's own loopback servers (which may belong to a game the developer is playing) nor meets
// another test's run. launcher: what the game is started through ("xvfb-run -a"), or nothing.
// Its standard error is kept in dir/stderr.txt.
inline Ran RunOfflineGame(const std::string& binary, const TempDir& dir, const std::string& args,
                          const std::string& webUrl = "http://127.0.0.1:9",
                          const std::string& launcher = "") {
  return RunCommand("XDG_CONFIG_HOME=" + dir.Path().string() + " " + launcher + " " + binary +
                        " " + args + " --data-dir " + (dir / "data").string() + " --web-url " +
                        webUrl + " --services 127.0.0.1:9",
                    dir / "stderr.txt");
}

}  // namespace twang::test
