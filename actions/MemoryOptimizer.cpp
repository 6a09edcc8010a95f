#include "actions/MemoryOptimizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Host.h"
#include "platform/UserNotificationCenter.h"

namespace corvella {

namespace {

constexpr double kSettleSeconds = 0.3;
// What one reclaim request asks of a group: clean page cache goes at well over 1 GB/s, so one
// request takes a few hundredths of a second at most, which is all the pause can be overrun by.
constexpr std::uint64_t kReclaimStepBytes = 32ull << 20;
// Up to 10 MiB freed is reported without a figure.
constexpr std::uint64_t kFigureThreshold = 10'485'761;

void sendSuccessNotification(const std::shared_ptr<platform::UserNotificationCenter>& center,
                             std::uint64_t freedBytes) {
    platform::NotificationRequest request;  // a fresh identifier each time
    request.title = "✨ Corvella: Memória Otimizada";
    request.body = MemoryOptimizer::successBody(freedBytes);
    request.defaultSound = true;
    platform::notifyWhenAuthorized(center, platform::kAuthAlert | platform::kAuthSound, std::move(request));
}

}  // namespace

MemoryOptimizer::MemoryOptimizer(platform::Services services) : services_(std::move(services)) {}

std::string MemoryOptimizer::successBody(std::uint64_t freedBytes) {
    if (freedBytes < kFigureThreshold) {
        return "Limpeza concluída! Caches inativos e buffers foram sincronizados com sucesso.";
    }
    char text[128];
    std::snprintf(text, sizeof text, "Limpeza concluída com sucesso! %.0f MB de memória liberados.",
                  static_cast<double>(freedBytes) / 1024.0 / 1024.0);
    return text;
}

void MemoryOptimizer::optimize(std::function<void(std::uint64_t)> completion) {
    auto host = services_.host;
    auto dispatch = services_.dispatch;
    auto center = services_.userNotifications;
    auto clock = services_.clock;
    if (!dispatch) {  // no queues to hand over with: answer at once
        completion(0);
        return;
    }
    if (!host) {  // nothing to measure with: the caller still hears back, later, on the main thread
        dispatch->async([completion = std::move(completion)] { completion(0); });
        return;
    }
    std::vector<platform::MemoryGroup> before = host->applicationMemoryGroups();
    // The worker holds the services it needs, never the optimizer.
    dispatch->background(
        [host, dispatch, center, clock, before = std::move(before), completion = std::move(completion)]() mutable {
            host->syncFileSystems();
            host->syncFileSystems();
            // The pause is the kernel's time to reclaim; what it leaves over is waited out.
            double waited = 0;
            std::vector<std::uint64_t> asked(before.size(), 0);
            if (!before.empty()) {
                const auto steady = [&clock] {
                    if (clock) return clock->steady();
                    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
                };
                const double start = steady();
                asked = reclaimFromGroups(
                    *host, before, [&steady, start] { return steady() - start; }, kSettleSeconds);
                waited = steady() - start;
            }
            if (waited < kSettleSeconds) host->sleepFor(kSettleSeconds - waited);
            const std::uint64_t freed = givenBack(before, asked, host->applicationMemoryGroups());
            dispatch->async([center, freed, completion = std::move(completion)] {
                sendSuccessNotification(center, freed);
                completion(freed);
            });
        });
}

std::vector<std::uint64_t> MemoryOptimizer::reclaimFromGroups(platform::Host& host,
                                                              const std::vector<platform::MemoryGroup>& groups,
                                                              const std::function<double()>& elapsed,
                                                              double budgetSeconds) {
    std::vector<std::uint64_t> asked(groups.size(), 0);
    std::vector<std::uint64_t> left(groups.size(), 0);
    for (std::size_t i = 0; i < groups.size(); ++i) left[i] = groups[i].reclaimable;
    // In rounds of small requests, one group after another, so that the time is shared and the
    // budget is overrun by one request's work at most.
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (left[i] == 0) continue;
            if (elapsed() >= budgetSeconds) return asked;
            const std::uint64_t request = std::min(left[i], kReclaimStepBytes);
            const bool whole = host.reclaimMemory(groups[i], request);
            asked[i] += request;                      // a request cut short may still have reclaimed part of it
            left[i] = whole ? left[i] - request : 0;  // a group that gave less has no more to give
            more = more || left[i] > 0;
        }
    }
    return asked;
}

std::uint64_t MemoryOptimizer::givenBack(const std::vector<platform::MemoryGroup>& before,
                                         const std::vector<std::uint64_t>& asked,
                                         const std::vector<platform::MemoryGroup>& after) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < before.size() && i < asked.size(); ++i) {
        const auto now = std::find_if(after.begin(), after.end(), [&](const platform::MemoryGroup& g) {
            return g.id == before[i].id && g.path == before[i].path;
        });
        if (now == after.end() || now->current >= before[i].current) continue;  // gone, or grew
        // More than was asked for is not the reclaim's doing: a process of the group that ended.
        total += std::min(before[i].current - now->current, asked[i]);
    }
    return total;
}

}  // namespace corvella
