// Scenes by name. A builder creates a scene's objects and wires their scripts; loading is
// deferred to the end of the frame and replaces every object that is not kept across loads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace twang {

class Scene;

using SceneBuilder = std::function<void(Scene&)>;

class SceneLoader {
 public:
  virtual ~SceneLoader() = default;
  virtual void Register(std::string name, SceneBuilder builder) = 0;
  virtual bool Has(std::string_view name) const = 0;
  // Requests a load at the end of this frame. An unknown name loads nothing: false, and a
  // line in the log naming it.
  virtual bool LoadScene(std::string_view name) = 0;
  virtual const std::string& ActiveSceneName() const = 0;
  virtual std::vector<std::string> Names() const = 0;
};

}  // namespace twang
