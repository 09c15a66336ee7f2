// The desktop game's engine parts, made in one place as MakeTestEngine makes the test ones: an
// SDL window (or the headless backend), SQLite prefs, curl HTTP, the desktop device, house
// adverts, SDL audio (silent headless), the resource store, a file log and the offline game
// services. The parts go to the Engine, which owns them for the run.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "engine/core/engine.h"

namespace twang {

// overrides: any part set there is used instead of the default (their pumps run first).
// addServices: called once, after the log, backend, prefs, resources, HTTP client and device are
// made, to set parts.services and push its pump (the program's services need the prefs); left
// empty, the offline stand-in serves. adFolder: asked at each advert load for the advert
// folder's address. Fails (Io) only when a window was asked for and none opens; the message
// then says to use --headless, and nothing but the log has been made.
Result<EngineParts> MakeDesktopParts(const Settings& settings, EngineParts overrides,
                                     const std::function<void(EngineParts&)>& addServices,
                                     std::function<std::string()> adFolder);

// What the parts need once the engine exists: the house adverts reach the running game and
// ask `language` (2 Russian) which creatives to load.
void AttachDesktopParts(Engine& engine, std::function<int()> language = {});

}  // namespace twang
