// The engine's clock and random source: game time at the time scale, a fixed physics step,
// and one seedable generator so a seed reproduces a run.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "platform/time.h"

namespace twang {

class GameClock : public Time {
 public:
  explicit GameClock(float step) : step_(step) {}
  float DeltaTime() const override { return inFixed_ ? step_ : delta_; }
  float FixedDeltaTime() const override { return step_; }
  double TimeSinceStart() const override { return now_; }
  float TimeScale() const override { return scale_; }
  // A scale that is not a finite number of at least 0 is refused: the clock keeps its pace.
  void SetTimeScale(float s) override {
    if (std::isfinite(s) && s >= 0) scale_ = s;
  }
  long FrameCount() const override { return frame_; }
  void SetHeld(bool held) override { held_ = held; }
  bool Held() const override { return held_; }
  float RealDeltaTime() const override { return realDelta_; }

  // Advances one frame of real time; returns the game time it covers.
  float BeginFrame(float realDt) {
    realDelta_ = realDt;
    delta_ = held_ ? 0 : realDt * scale_;
    now_ += delta_;
    ++frame_;
    return delta_;
  }
  void SetInFixedStep(bool on) { inFixed_ = on; }

  // Where the clock stands between frames: what a replay restores to start where a match began.
  struct Reading {
    double now = 0;
    long frame = 0;
    float scale = 1;
    bool held = false;
    bool operator==(const Reading&) const = default;
  };
  Reading Read() const { return {now_, frame_, scale_, held_}; }
  void Restore(const Reading& r) {
    now_ = r.now;
    frame_ = r.frame;
    scale_ = r.scale;
    held_ = r.held;
  }

 private:
  float step_;
  float delta_ = 0;
  double now_ = 0;
  float scale_ = 1;
  float realDelta_ = 0;
  bool held_ = false;
  long frame_ = 0;
  bool inFixed_ = false;
};

class SeededRandom : public Random {
 public:
  explicit SeededRandom(uint64_t seed) : gen_(seed) {}
  int RandomInt(int low, int high) override {
    if (high <= low) return low;
    return std::uniform_int_distribution<int>(low, high)(gen_);
  }
  float Value01() override { return std::uniform_real_distribution<float>(0.0f, 1.0f)(gen_); }
  void Reseed(uint64_t seed) { gen_.seed(seed); }
  // The generator's whole state as text, and back: a replay continues the stream exactly where
  // the match found it. SetState refuses (false, state unchanged) a text that does not read.
  std::string State() const {
    std::ostringstream out;
    out << gen_;
    return out.str();
  }
  bool SetState(const std::string& text) {
    std::istringstream in(text);
    std::mt19937_64 g;
    in >> g;
    if (in.fail()) return false;
    gen_ = g;
    return true;
  }

 private:
  std::mt19937_64 gen_;
};

}  // namespace twang
