// platform_common.cpp -- the tests' seams and frame pacing shared by every port.
#include "platform/platform_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kAssumedRefreshHz = 60;

constexpr struct {
  const char* name;
  PlatformStep step;
} kSteps[] = {
    {"register-class", kStepRegisterClass},       {"choose-pixel-format", kStepChoosePixelFormat},
    {"create-window", kStepCreateWindow},         {"get-dc", kStepGetDC},
    {"create-context", kStepCreateContext},       {"make-current", kStepMakeCurrent},
    {"check-pixel-format", kStepCheckPixelFormat}};

PlatformStep failingStep = kStepNone;
void (*idleHook)(void*) = nullptr;
void* idleHookUser = nullptr;

// The step named by KELDROVAN_FAIL_STEP; kStepNone when it is unset or names no step.
PlatformStep FailStepFromEnvironment() {
  const char* name = std::getenv("KELDROVAN_FAIL_STEP");
  if (!name) return kStepNone;
  for (const auto& entry : kSteps)
    if (std::strcmp(entry.name, name) == 0) return entry.step;
  return kStepNone;
}

}  // namespace

// Tests of the real binary name one creation step that is to fail, to show what the user sees
// when that step breaks.
void ReadFailStepFromEnvironment() {
  static bool read = false;
  if (read) return;
  read = true;
  if (failingStep == kStepNone) failingStep = FailStepFromEnvironment();
}

bool StepFails(PlatformStep step) {
  return failingStep == step;
}

void PlatformFailStep(PlatformStep step) {
  failingStep = step;
}

void PlatformSetIdleHook(void (*hook)(void*), void* user) {
  idleHook = hook;
  idleHookUser = user;
}

void EchoBoxText(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

void RunIdleHook() {
  if (idleHook) idleHook(idleHookUser);
}

bool PacingDisabled() {
  return std::getenv("KELDROVAN_NO_PACING") != nullptr;
}

void FramePacer::Start(int refreshHz) {
  if (refreshHz <= 0) refreshHz = kAssumedRefreshHz;
  period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / refreshHz));
  nextSwap = Clock::now() + period;
  on = true;
}

void FramePacer::WaitForNextRefresh() {
  if (!on) return;
  Clock::time_point now = Clock::now();
  if (now < nextSwap) {
    std::this_thread::sleep_until(nextSwap);
    nextSwap += period;
  } else {
    nextSwap = now + period;  // late: start afresh rather than rush to catch up
  }
}
