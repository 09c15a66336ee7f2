// Game time and randomness. Game time runs at the time scale; the physics step is a fixed
// length of game time (a setting), so slow motion means fewer steps per real second.
#pragma once

namespace twang {

class Time {
 public:
  virtual ~Time() = default;
  // Game seconds the current frame covers (real frame time times the time scale).
  virtual float DeltaTime() const = 0;
  // Game seconds one physics step covers.
  virtual float FixedDeltaTime() const = 0;
  // Game seconds since program start.
  virtual double TimeSinceStart() const = 0;
  virtual float TimeScale() const = 0;
  virtual void SetTimeScale(float scale) = 0;
  // A held clock stands still whatever its scale, which it keeps for when it goes on: an online
  // duel waits so while a player's link is down.
  virtual void SetHeld(bool held) = 0;
  virtual bool Held() const = 0;
  // Real seconds the current frame took, whatever the scale or the hold.
  virtual float RealDeltaTime() const = 0;
  virtual long FrameCount() const = 0;
};

class Random {
 public:
  virtual ~Random() = default;
  // Uniform integer in [low, high], both inclusive. high < low returns low.
  virtual int RandomInt(int low, int high) = 0;
  // Uniform float in [0, 1).
  virtual float Value01() = 0;
};

}  // namespace twang
