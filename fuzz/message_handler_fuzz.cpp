// The session manager's message handler on a small headless duel, fed arbitrary messages as a
// hostile peer would send them: whatever arrives, the clock keeps running at a sane scale, the
// camera and both archers stay finite, and the duel goes on.
// Input: messages separated by line breaks; the first byte's low bit picks an online match.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "duel/duel_message.h"
#include "fuzz/fuzz_check.h"
#include "tests/opponents/opponents_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace twang;

bool Finite(Vec3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One engine for the whole run; every input gets a freshly loaded duel.
struct Harness {
  test::TempDir dir;
  test::RecordingServices* services = nullptr;
  std::unique_ptr<Engine> engine;
  test::DuelObjects duel;

  Harness() {
    engine = test::MakeEngine(services, dir.Path());
    engine->Register("duel", [this](Scene& scene) {
      test::DuelOptions options;
      options.controlEnabled = true;
      duel = test::BuildDuel(scene, options);
    });
    engine->Register("menu", [](Scene& scene) { scene.Create("menu marker"); });
  }
};

Harness& Get() {
  static Harness* h = new Harness;  // lives for the process: libFuzzer never returns from main
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = Get();
  ResetAllGlobals();
  gl::OnlineMode = size > 0 && (data[0] & 1);
  FUZZ_CHECK(h.engine->LoadSceneNow("duel"));
  h.duel.job->forward = true;
  h.engine->RunFrames(1);

  std::string_view all(reinterpret_cast<const char*>(data), size);
  if (!all.empty()) all.remove_prefix(1);
  int count = 0;
  while (!all.empty() && count < 64) {
    const size_t end = std::min(all.find('\n'), all.size());
    const std::string_view piece = all.substr(0, end);
    all.remove_prefix(std::min(end + 1, all.size()));
    h.duel.job->OnMessageReceived(true, "peer", std::vector<uint8_t>(piece.begin(), piece.end()));
    h.engine->RunFrames(2);
    ++count;
  }
  const double before = h.engine->Clock().TimeSinceStart();
  h.engine->RunFrames(5);
  const float scale = h.engine->Clock().TimeScale();
  FUZZ_CHECK(std::isfinite(scale) && scale >= 0);
  FUZZ_CHECK(std::isfinite(h.engine->Clock().TimeSinceStart()));
  // The kill camera slows time down to 0.05 at the least; it never stops it.
  FUZZ_CHECK(h.engine->Clock().TimeSinceStart() > before);
  if (Camera* cam = h.engine->MainCamera()) {
    FUZZ_CHECK(std::isfinite(cam->size));
    FUZZ_CHECK(Finite(cam->Object().Position()));
  }
  if (SceneObject* body = h.engine->Find("body1")) FUZZ_CHECK(Finite(body->Position()));
  if (SceneObject* body = h.engine->Find("body2")) FUZZ_CHECK(Finite(body->Position()));
  h.services->sent.clear();
  return 0;
}
