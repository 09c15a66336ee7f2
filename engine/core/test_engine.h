// The engine tests and benchmarks run: headless, built from in-memory and offline parts. Not part
// of the game; the twang_test_engine library holds it and the fake HTTP client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"

namespace twang {

// A headless engine with in-memory prefs, a fake HTTP client, offline services, silent audio,
// a memory log and the resources from $TWANG_RESOURCES (or the build's resource folder).
// env stands in for the process environment of the device (locale): LANG, LC_ALL, ...
// The screen capture of a test engine is a small fixed picture.
// overrides: any part set there is used instead of the test default (its pumps are added to
// those of the defaults), for tests that watch what the game hands a service.
std::unique_ptr<Engine> MakeTestEngine(Settings settings = {},
                                       std::map<std::string, std::string, std::less<>> env = {},
                                       EngineParts overrides = {});

}  // namespace twang
