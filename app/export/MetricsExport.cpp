/*
 * Maps the controller's readings to the fields the metrics registry takes, and starts the endpoint
 * that serves them. startMetricsExport settles the address and the web configuration, has
 * exportEveryCycle hook the export into the controller's cycle, and then starts the server. The
 * cycle's callback and the server share one PublishedExposition: the callback runs exportReadings,
 * updates the registry and publishes the result, and the server answers from what was published
 * last. A refused start is reported on stderr and, if asked for, through the notice
 * endpointFailureNotice builds.
 */
#include "app/export/MetricsExport.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "actions/CaffeineManager.h"
#include "app/AppDelegate.h"
#include "app/export/WebConfig.h"
#include "platform/Host.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "platform/Workspace.h"
#include "sampling/ProcessHelper.h"
#include "settings/LocalizationManager.h"

namespace corvella {

metrics::Readings exportReadings(const ReadingSnapshot& s, const std::vector<TopAppInfo>& apps,
                                 std::int64_t keepAwakeSeconds) {
    metrics::Readings r;
    // The state has a value even without a thermal reading, the unknown one, while temperature and
    // sensor then keep their defaults.
    r.thermalState = s.thermal ? s.thermal->state : platform::kThermalUnknown;
    if (s.thermal) {
        r.cpuTemperatureCelsius = s.thermal->celsius;
        // Names come from the machine and its applications: a label value is kept to a readable size.
        r.thermalSensor = platform::elided(s.thermal->sensor.value_or(std::string()));
    }
    if (s.memory) {
        r.memoryUsedBytes = s.memory->usedBytes;
        r.memoryTotalBytes = s.memory->totalBytes;
    }
    if (s.disk) {
        r.diskUsedBytes = s.disk->usedBytes;
        r.diskTotalBytes = s.disk->totalBytes;
    }
    if (s.battery) {
        // 80 percent is exported as 0.8; in the same way an estimate of 90 minutes below becomes
        // 5400 seconds.
        r.batteryChargeRatio = static_cast<double>(s.battery->percent) / 100.0;
        r.batteryCharging = s.battery->charging;
        // The one estimate the battery gives runs toward full while charging, else toward empty.
        if (s.battery->minutes) {
            (s.battery->charging ? r.batteryTimeToFullSeconds : r.batteryTimeToEmptySeconds) =
                static_cast<double>(*s.battery->minutes) * 60.0;
        }
    }
    // Every gauge channel with a metric name, in table order, its value absent while not read.
    for (const ReadingDescriptor& d : readingDescriptors()) {
        // Null both for a descriptor that is no gauge and for a gauge missing from this snapshot;
        // the loop tests isGauge again because only the second case still adds its series.
        const std::vector<double>* values = isGauge(d) ? s.gauges.find(d.id) : nullptr;
        // Runs over the described channels, not the values read, so the list of series stays the
        // same from cycle to cycle. With three named channels and two values, the third is pushed
        // without a value.
        for (std::size_t c = 0; isGauge(d) && c < d.channels.size(); ++c) {
            const ChannelDescriptor& channel = d.channels[c];
            if (channel.metricName.empty()) continue;
            r.series.push_back({std::string(channel.metricName), std::string(channel.metricHelp),
                                values && c < values->size() ? std::optional<double>((*values)[c]) : std::nullopt});
        }
    }
    r.apps.reserve(apps.size());
    // An application without a runningApp gets an empty identifier rather than being dropped. 50
    // percent of CPU becomes 0.5.
    for (const TopAppInfo& app : apps) {
        r.apps.push_back({platform::elided(app.name),
                          platform::elided(app.runningApp ? app.runningApp->desktopId() : std::string()),
                          app.cpuPercent / 100.0});
    }
    // A negative remainder is exported as 0.
    r.keepAwakeRemainingSeconds = static_cast<double>(keepAwakeSeconds > 0 ? keepAwakeSeconds : 0);
    r.version = CORVELLA_VERSION;
    return r;
}

// Goes through a snapshot so that both sources share the one mapping above.
metrics::Readings exportReadings(const MetricState& s, const std::vector<TopAppInfo>& apps,
                                 std::int64_t keepAwakeSeconds) {
    return exportReadings(ReadingSnapshot::of(s), apps, keepAwakeSeconds);
}

// Reads the state and the remaining time as they are at the call, whereas the cycle's callback
// passes the snapshot it was given.
metrics::Readings exportReadings(const AppDelegate& app, const std::vector<TopAppInfo>& apps) {
    return exportReadings(app.metrics, apps, app.caffeineManager().remainingSeconds());
}

// With `webConfig` set, `problem` is ignored: the file is at fault, not the address.
platform::NotificationRequest endpointFailureNotice(ListenProblem problem, bool webConfig, const std::string& where) {
    const char* key = "metrics_failed_other";
    if (webConfig) {
        key = "metrics_failed_web_config";
    } else {
        // Without a default label, a compiler can warn about an enumerator added later; until that
        // one has a case, it keeps the general key set above.
        switch (problem) {
            case ListenProblem::Permission: key = "metrics_failed_permission"; break;
            case ListenProblem::InUse: key = "metrics_failed_in_use"; break;
            case ListenProblem::NotThisMachine: key = "metrics_failed_not_this_machine"; break;
            case ListenProblem::NoIpv6: key = "metrics_failed_no_ipv6"; break;
            case ListenProblem::None:
            case ListenProblem::Other: break;
        }
    }
    platform::NotificationRequest request;
    // One identifier: a later failure replaces the earlier notice rather than piling up.
    request.identifier = "CorvellaMetricsEndpoint";
    request.title = L("metrics_failed_title");
    request.body = withValue(L(key), where);
    request.category = "network.error";
    return request;
}

namespace {

// The "metricsListen" setting: an address text, or the port alone as a JSON number (9877).
std::optional<ListenAddress> listenSetting(const platform::UserDefaults& defaults, std::string* error) {
    // nullopt has two meanings that the caller tells apart by `error`: untouched when nothing is
    // set, filled when the value is no address.
    const auto value = defaults.object("metricsListen");
    if (!value) return std::nullopt;
    // A number takes the same path as a text, so 9877 is parsed as "9877", a loopback port, and
    // 70000 meets the same range check.
    if (const auto* number = std::get_if<std::int64_t>(&*value))
        return parseListenAddress(std::to_string(*number), error);
    if (const auto* text = std::get_if<std::string>(&*value)) {
        // An empty text counts as not set and leaves `error` alone, so the endpoint stays off
        // without a message.
        if (text->empty()) return std::nullopt;
        return parseListenAddress(*text, error);
    }
    *error = "a listening address is a text (\"127.0.0.1:9877\") or a port number (9877), not true or false";
    return std::nullopt;
}

}  // namespace

// True means that the program may go on, not that metrics are served: it is also the result when
// the endpoint is off. `endpoint` is assigned only once the address and the web configuration have
// been accepted; the earlier returns leave it untouched.
bool startMetricsExport(AppDelegate& app, const MetricsExportChoice& choice, bool mustListen, bool notifyUser,
                        std::unique_ptr<MetricsEndpoint>& endpoint, std::unique_ptr<WebConfigWatch>* watch) {
    const platform::UserDefaults& defaults = *app.services().defaults;
    std::optional<ListenAddress> listenAt = choice.listenAt;
    std::optional<std::string> webConfigFile = choice.webConfigFile;
    // The setting is read only when the command line names no file, and an empty setting counts as
    // none.
    if (!webConfigFile) {
        if (auto setting = defaults.stringForKey("metricsWebConfig"); setting && !setting->empty())
            webConfigFile = setting;
    }
    // With an address from the command line the setting is not even parsed, so a bad one goes
    // unreported.
    if (!listenAt) {
        std::string error;
        listenAt = listenSetting(defaults, &error);
        if (!listenAt && !error.empty()) {
            // Not an address at all: said, and the program runs on in either mode, as before.
            std::fprintf(stderr, "corvella: metricsListen: %s; metrics are not served\n", error.c_str());
            if (notifyUser) {
                // Read again because listenSetting hands back only the error. The notice shows a
                // text with its control characters escaped, a boolean as true or false, and for a
                // refused number the name of the setting.
                const auto value = defaults.object("metricsListen");
                const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
                const bool* flag = value ? std::get_if<bool>(&*value) : nullptr;
                platform::notifyWhenAuthorized(app.services().userNotifications, platform::kAuthAlert,
                                               endpointFailureNotice(ListenProblem::Other, false,
                                                                     text   ? visibleText(*text)
                                                                     : flag ? (*flag ? "true" : "false")
                                                                            : std::string("metricsListen")));
            }
            return true;
        }
    }
    if (!listenAt) {
        // Tests the command line's own choice, not the merged `webConfigFile`: a file that comes
        // from the settings alone brings no message while the endpoint is off.
        if (choice.webConfigFile) {
            std::fprintf(stderr,
                         "corvella: --web-config configures the metrics endpoint, which is off: give --listen too\n");
        }
        return true;  // off unless asked
    }
    // Both refusals below go through here, so stderr, the notification and the result stay in
    // step: with `mustListen` the result is false and the caller can end the program.
    auto refuse = [&](const std::string& message, const platform::NotificationRequest& notice) {
        std::fprintf(stderr, "corvella: %s; metrics are not served\n", message.c_str());
        if (notifyUser) platform::notifyWhenAuthorized(app.services().userNotifications, platform::kAuthAlert, notice);
        return !mustListen;
    };

    std::optional<WebServing> web;
    std::optional<std::vector<std::string>> named;
    if (webConfigFile) {
        std::string error;
        web = loadWebConfig(*webConfigFile, &error, &named);
        // Going on with `web` empty would serve plain HTTP without the authentication the file was
        // meant to bring, so a configuration that does not load ends the start.
        if (!web) return refuse(error, endpointFailureNotice(ListenProblem::Other, true, *webConfigFile));
    }
    auto exposition = std::make_shared<metrics::PublishedExposition>();
    // Comes before the server starts: it publishes an empty exposition at once, so the first
    // scrape already finds one to be answered with.
    exportEveryCycle(app, exposition);
    ListenFailure failure;
    // `web` is a local, which is enough because start copies it.
    endpoint = MetricsEndpoint::start(*listenAt, exposition, web ? &*web : nullptr, &failure);
    if (!endpoint) return refuse(failure.message, endpointFailureNotice(failure.problem, false, listenAt->text()));
    // Only after a successful start, since the watch is built on the running endpoint.
    if (web && watch) {
        *watch = std::make_unique<WebConfigWatch>(
            *webConfigFile, *endpoint, *web, named.value_or(std::vector<std::string>{}), app.services().dispatch.get());
    }
    // Said after the start, so an address that was refused is not announced as reachable.
    if (!listenAt->loopback) {
        std::fprintf(stderr, "corvella: metrics at %s://%s/metrics are reachable from the network\n",
                     web && web->config.tls ? "https" : "http", listenAt->text().c_str());
    }
    return true;
}

// The callback holds the registry and the exposition by shared_ptr, so both live as long as the
// subscription; `app` is held by reference only.
void exportEveryCycle(AppDelegate& app, const std::shared_ptr<metrics::PublishedExposition>& exposition) {
    auto registry = std::make_shared<metrics::ExportRegistry>();
    // The export reads the gauges it has series for.
    app.wantSensors([](const ReadingDescriptor& d) {
        // One named channel is enough to want the whole descriptor; exportReadings then skips its
        // unnamed channels.
        return std::ranges::any_of(d.channels, [](const ChannelDescriptor& c) { return !c.metricName.empty(); });
    });
    exposition->publish(registry->collect());
    // One exposition per cycle, from that cycle's snapshot, swapped in whole: a scrape never
    // mixes two cycles.
    app.subscribeToCycle([&app, registry, exposition](const ReadingSnapshot& snapshot) {
        // The gauges come from the snapshot, the applications and the keep-awake time from the
        // controller at this moment. The update must precede collect, or the exposition would lag
        // one cycle behind.
        registry->update(
            exportReadings(snapshot, app.processHelper().lastTopApps(), app.caffeineManager().remainingSeconds()));
        exposition->publish(registry->collect());
    });
}

}  // namespace corvella
