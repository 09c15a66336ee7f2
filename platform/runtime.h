// The engine as scripts see it: one Runtime per running game, reached from any scene object.
// It hands out the platform services; none of them is a global.
#pragma once

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/game_services.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/scene_loader.h"
#include "platform/settings.h"
#include "platform/time.h"

namespace twang {

class Scheduler;

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual Scene& CurrentScene() = 0;
  virtual SceneLoader& Scenes() = 0;
  virtual Time& Clock() = 0;
  virtual Random& Rng() = 0;
  virtual Input& Pointer() = 0;
  virtual Physics& World() = 0;
  virtual Audio& Sound() = 0;
  virtual Resources& Assets() = 0;
  virtual Prefs& Store() = 0;
  virtual HttpClient& Http() = 0;
  virtual Device& Dev() = 0;
  virtual GameServices& Services() = 0;
  virtual AdsService& Ads() = 0;
  virtual Log& Logger() = 0;
  virtual const Settings& Config() const = 0;
  // The scene's main camera (the first live Camera); null when the scene has none.
  virtual Camera* MainCamera() = 0;
  // Where timed sequences wait (engine side).
  virtual Scheduler& Sequences() = 0;

  // Convenience for scripts.
  int RandomInt(int low, int high) { return Rng().RandomInt(low, high); }
  void Write(std::string_view line) { Logger().Write(line); }
  SceneObject* Find(std::string_view name) { return CurrentScene().Find(name); }
};

}  // namespace twang
