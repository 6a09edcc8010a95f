#pragma once
// The dashboard's controller on doubles with its own sampler, keep-awake manager and memory
// optimizer: 16 GB of memory with 29 % of it used, a quarter of the disk free, two applications
// (Editor and Browser) running, an earlier launch on record. It is not launched: each user sets
// up what it needs first.
#include <memory>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/AppDelegate.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/RecordingPowerAssertions.h"
#include "sampling/ProcessHelper.h"
#include "support/ControllerHarness.h"

namespace corvella::testkit {

struct DashboardHarness {
    // `bar` is the status bar the controller puts its item on; the harness's recording one when null.
    explicit DashboardHarness(const std::shared_ptr<platform::StatusBar>& bar = nullptr) {
        h.host->memory = 16ULL << 30;
        h.host->meminfo = fakes::memoryInUse(1'200'000 * 4096ULL);
        h.host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
        h.defaults->setBool("hasLaunchedBefore", true);
        services = h.services(bar);
        services.workspace = workspace;
        services.powerAssertions = assertions;
        editor = workspace->add(300, "Editor");
        browser = workspace->add(301, "Browser");
        h.host->tasks[300] = h.host->tasks[301] = 1'000'000;
        processes = std::make_unique<ProcessHelper>(services);
        caffeine = std::make_unique<CaffeineManager>(services);
        optimizer = std::make_unique<MemoryOptimizer>(services);
        app = std::make_unique<AppDelegate>(services);
        app->instances = {processes.get(), caffeine.get(), optimizer.get()};
    }
    // The controller goes first, then the keep-awake manager, whose timer and assertion it used.
    ~DashboardHarness() {
        app.reset();
        caffeine.reset();
    }
    DashboardHarness(const DashboardHarness&) = delete;
    DashboardHarness& operator=(const DashboardHarness&) = delete;

    ControllerHarness h;
    std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
    std::shared_ptr<fakes::RecordingPowerAssertions> assertions = std::make_shared<fakes::RecordingPowerAssertions>();
    std::shared_ptr<fakes::FakeRunningApplication> editor, browser;
    platform::Services services;
    std::unique_ptr<ProcessHelper> processes;
    std::unique_ptr<CaffeineManager> caffeine;
    std::unique_ptr<MemoryOptimizer> optimizer;
    std::unique_ptr<AppDelegate> app;
};

}  // namespace corvella::testkit
