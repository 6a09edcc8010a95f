#pragma once
// The controller's readings as the Prometheus export takes them, and the wiring of the endpoint
// that serves them: `--listen` / the settings key `metricsListen`, `--web-config` / the settings
// key `metricsWebConfig`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/MetricsEndpoint.h"
#include "app/export/WebConfigWatch.h"
#include "metrics/Exposition.h"
#include "metrics/PublishedExposition.h"
#include "metrics/Readings.h"
#include "platform/UserNotificationCenter.h"
#include "sampling/MetricState.h"
#include "sampling/ReadingModel.h"

namespace corvella {

struct TopAppInfo;
class AppDelegate;

// One cycle's export: what failed is left out (memory or disk unread, no battery, no estimate, no
// temperature); `apps` are the last process sample's, `keepAwakeSeconds` 0 while keep-awake is off.
metrics::Readings exportReadings(const ReadingSnapshot& snapshot, const std::vector<TopAppInfo>& apps,
                                 std::int64_t keepAwakeSeconds);
// The same for the controller's metric state.
metrics::Readings exportReadings(const MetricState& state, const std::vector<TopAppInfo>& apps,
                                 std::int64_t keepAwakeSeconds);
// The same from the controller: its metric state and its keep-awake manager.
metrics::Readings exportReadings(const AppDelegate& app, const std::vector<TopAppInfo>& apps);

// Where and how the endpoint serves: the command line's choices, which win over the settings
// ("metricsListen": an address text, or a port as a number; "metricsWebConfig": a file).
struct MetricsExportChoice {
    std::optional<ListenAddress> listenAt;
    std::optional<std::string> webConfigFile;
};

// Serves the controller's readings where `choice` or the settings say: the exposition is published
// at the end of every cycle on the main thread, the endpoint's threads serve scrapes from it. An
// address open to the network is said once on stderr. When the endpoint cannot start (a setting
// that is no address, a bad web configuration, a refused address), that is said on stderr and,
// when `notifyUser` (the desktop), once as a notification in the interface language; the result
// is then false if `mustListen` (the terminal mode, which then ends) and the address or web
// configuration was refused, true otherwise (the desktop runs on without it; a setting that is no
// address never ends the program). `endpoint` receives what must outlive the run.
// With a web configuration and `watch`, the configuration is watched while the endpoint serves
// (WebConfigWatch); `watch` must go before `endpoint`.
bool startMetricsExport(AppDelegate& app, const MetricsExportChoice& choice, bool mustListen, bool notifyUser,
                        std::unique_ptr<MetricsEndpoint>& endpoint, std::unique_ptr<WebConfigWatch>* watch = nullptr);

// Publishes the controller's readings into `exposition` at the end of every cycle (and an empty
// exposition at once); `app` must outlive the subscription. Main thread.
void exportEveryCycle(AppDelegate& app, const std::shared_ptr<metrics::PublishedExposition>& exposition);

// The notification that says why the endpoint is not served: title and body in the interface
// language; `where` is the address or the web configuration's file.
platform::NotificationRequest endpointFailureNotice(ListenProblem problem, bool webConfig, const std::string& where);

}  // namespace corvella
