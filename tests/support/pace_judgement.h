// pace_judgement.h -- how the tests judge the real intro's pace, on every port alike: its steps a
// second over a few seconds after it has settled, held to the target within a share of it; and
// when a missed pace is the machine's rather than the intro's.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// Steps a second are measured over this long, after the intro has settled for a second.
constexpr double kPaceSettleSeconds = 1;
constexpr double kPaceMeasuredSeconds = 5;
// The pace must be this near its target, averaged over the measured time.
constexpr double kPaceTolerance = 0.01;
// A pace missed is the intro's fault where the machine draws it unpaced this much faster than
// the pace; on a machine that cannot, the check is skipped and says why.
constexpr double kPaceHeadroom = 1.5;

inline bool NearPace(double stepsPerSecond, double target) {
  return std::fabs(stepsPerSecond - target) <= target * kPaceTolerance;
}

// Why a machine that draws the intro unpaced at `drawn` frames a second (`how`: "", "under
// Wine") is too slow to hold `target` steps a second with time to spare; "" when it is fast
// enough, and a missed pace is the intro's.
inline std::string SlowMachineReason(double drawn, double target, const std::string& how) {
  if (drawn >= kPaceHeadroom * target) return "";
  char reason[200];
  std::snprintf(reason, sizeof reason,
                "this machine draws the intro at only %.1f frames a second unpaced%s, too few to "
                "hold %g steps a second with time to spare",
                drawn, how.c_str(), target);
  return reason;
}
