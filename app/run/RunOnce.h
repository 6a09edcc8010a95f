#pragma once
// The one-shot modes: `--once` (one reading printed as a line, JSON or OpenMetrics text) and
// `--snapshot DIR` (pictures of the strip, the dashboard, the settings and the first-launch
// window), alone or together. Main thread, after the controller exists and before the event loop.
#include "app/run/CommandLine.h"

namespace corvella {

class AppDelegate;
class ProcessHelper;
struct OnboardingServices;

// Takes one reading into `app`, measures the applications' shares where the output shows them,
// writes what `options` asks for, and returns the exit status: 0, or 1 when a picture could not
// be written. `processes` is the controller's process sampler.
int runOnce(AppDelegate& app, ProcessHelper& processes, const Options& options, const OnboardingServices& onboarding);

}  // namespace corvella
