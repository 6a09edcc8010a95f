#include "app/run/RunOnce.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include "app/AppDelegate.h"
#include "app/export/MetricsExport.h"
#include "app/present/MetricsJson.h"
#include "app/present/TerminalTitle.h"
#include "app/run/Snapshot.h"
#include "metrics/Exposition.h"
#include "onboarding/OnboardingViewController.h"
#include "sampling/ProcessHelper.h"

namespace corvella {

namespace {

// One full reading into the controller's metric state, as one monitoring start takes it.
void takeOneReading(AppDelegate& app) {
    app.updateDisk();
    app.updateAll();
}

std::vector<JsonTopApp> topAppsForJson(ProcessHelper& processes) {
    std::vector<JsonTopApp> apps;
    for (const TopAppInfo& t : processes.getTopApps(5)) apps.push_back({t.name, t.pid, t.cpuPercent});
    return apps;
}

// The pictures `--snapshot` asks for; false with `error` set when one could not be written.
bool writeSnapshots(AppDelegate& app, const Options& options, const OnboardingServices& onboarding,
                    std::string* error) {
    const std::string& dir = *options.snapshotDir;
    const double scale = options.scale;  // device pixels per point of every picture
    std::vector<std::string> paths;
    auto wrote = [&](bool ok, const char* name) {
        if (ok) paths.push_back(snapshotPath(dir, name));
        return ok;
    };
    const bool written =
        wrote(writeStatusBarSnapshot(app.buildStatusTitle(), dir, error, scale), kStatusBarPicture) &&
        wrote(writeDashboardSnapshot(app.prepareDashboardCards(), dir, error, scale), kDashboardPicture) &&
        wrote(writeSettingsSnapshot(app, dir, error, scale), kSettingsPicture) &&
        wrote(writeHistorySnapshot(app, dir, error, scale), kHistoryPicture) &&
        wrote(writeOnboardingSnapshot(onboarding, dir, error, scale), kOnboardingPicture);
    // What was written, one path a line; on stderr when --once prints its reading on stdout, so
    // that stays one line or one JSON document.
    for (const std::string& path : paths) std::fprintf(options.once ? stderr : stdout, "%s\n", path.c_str());
    return written;
}

}  // namespace

int runOnce(AppDelegate& app, ProcessHelper& processes, const Options& options, const OnboardingServices& onboarding) {
    // The title line shows no application: listing every process (and reading every desktop
    // entry to name them) would be most of what a text reading costs, for nothing.
    const bool applicationsShown = options.snapshotDir || options.json || options.openMetrics;
    app.samplesApplications = applicationsShown;
    // The JSON document and the metrics have a place for every gauge.
    if (options.json || options.openMetrics) app.wantSensors([](const ReadingDescriptor&) { return true; });
    takeOneReading(app);
    // The rates need a second look as the applications' shares do: taken over the same second
    // wherever something shows them, else they stay "not read".
    const bool gaugeShown = std::ranges::any_of(
        readingDescriptors(), [&](const ReadingDescriptor& d) { return isGauge(d) && app.settings.shows(d.id); });
    if (applicationsShown || gaugeShown) {
        QThread::msleep(1000);
        // One sample has no baseline and lists every application at 0 %: the reading's own sample
        // is the baseline, and this one measures the shares a picture or JSON shows.
        if (applicationsShown) processes.sample();
        app.readRates();
        app.publishCycle();
    }
    QCoreApplication::processEvents();  // the queued title builds
    int status = 0;
    if (options.snapshotDir) {
        std::string error;
        if (!writeSnapshots(app, options, onboarding, &error)) {
            std::fprintf(stderr, "corvella: cannot write the snapshot: %s\n", error.c_str());
            status = 1;
        }
    }
    if (options.once && options.openMetrics) {
        metrics::ExportRegistry registry;
        metrics::Readings readings = exportReadings(app, processes.lastTopApps());
        // Keep-awake is held by the running program, which this one-shot copy cannot see: its own
        // 0 would be made up.
        readings.keepAwakeRemainingSeconds.reset();
        registry.update(readings);
        std::cout << metrics::openMetricsText(registry.collect()) << std::flush;
    } else if (options.once && options.json) {
        std::cout << metricsJson(app.lastSnapshot(), topAppsForJson(processes)) << std::endl;
    } else if (options.once) {
        std::cout << terminalLine(app.lastSnapshot(), app.settings, terminalUsesColor(STDOUT_FILENO, options.color))
                  << std::endl;
    }
    return status;
}

}  // namespace corvella
