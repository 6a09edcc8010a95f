#include "actions/MemoryOptimizer.h"

#include <cstdio>
#include <memory>

#include "platform/Dispatch.h"
#include "platform/Host.h"
#include "platform/UserNotificationCenter.h"
#include "sampling/MemoryDisk.h"

namespace corvella {

namespace {

constexpr double kSettleSeconds = 0.3;
// Up to 10 MiB freed is reported without a figure.
constexpr std::uint64_t kFigureThreshold = 10'485'761;

std::uint64_t currentUsedMemory(platform::Host& host) { return fetchMemory(host).used; }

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
    if (!dispatch) {  // no queues to hand over with: answer at once
        completion(0);
        return;
    }
    if (!host) {  // nothing to measure with: the caller still hears back, later, on the main thread
        dispatch->async([completion = std::move(completion)] { completion(0); });
        return;
    }
    const std::uint64_t before = currentUsedMemory(*host);
    // The worker holds the services it needs, never the optimizer.
    dispatch->background([host, dispatch, center, before, completion = std::move(completion)]() mutable {
        host->syncFileSystems();
        host->syncFileSystems();
        host->sleepFor(kSettleSeconds);
        const std::uint64_t after = currentUsedMemory(*host);
        const std::uint64_t freed = before >= after ? before - after : 0;
        dispatch->async([center, freed, completion = std::move(completion)] {
            sendSuccessNotification(center, freed);
            completion(freed);
        });
    });
}

}  // namespace corvella
