/*
 * A pure function of its arguments: freshness is tested first, then the grace wait, then the
 * escalation.
 */
#include "health/health.h"

namespace veltra::health {

Decision Decide(WatchdogState state, Clock::duration age, Clock::time_point now, Clock::duration stale,
                Clock::duration grace) {
  if (age <= stale) return {kNone, WatchdogState{}};
  const bool since_set = state.Since != Clock::time_point{};
  // Returns the old state, so waiting ticks do not extend the grace period.
  if (since_set && now - state.Since < grace) return {kNone, state};
  const Action next = state.Level == kNone ? kRehandshake : kReconnect;
  return {next, WatchdogState{next, now}};
}

}  // namespace veltra::health
