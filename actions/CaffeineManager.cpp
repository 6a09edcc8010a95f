/*
 * Keeps one timed display keep-awake running and describes the time it has left. Turning it on is
 * split in two: activate sends the request, and its callback either passes the answer to
 * assertionAnswered or returns a grant that came too late. The counter request_ decides which, and
 * the end timer leads back into deactivate. The time and status readings depend on isActive_ and
 * expirationDate, which are set and cleared together.
 */
#include "actions/CaffeineManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/PowerAssertions.h"
#include "platform/UserNotificationCenter.h"

namespace corvella {

namespace {
constexpr const char* kAssertionName = "Corvella Modo Não Dormir";
}  // namespace

CaffeineManager::CaffeineManager(platform::Services services)
    : services_(std::move(services)), self_(std::make_shared<CaffeineManager*>(this)) {}

CaffeineManager::~CaffeineManager() {
    // Goes first so that an answer still pending finds no manager and gives its grant back.
    self_.reset();
    if (timer) timer->invalidate();
    releaseAssertion();
}

void CaffeineManager::activate(std::int64_t minutes) {
    // Runs before the service check, so a running keep-awake ends even when no new one can be
    // requested. Silent drops only the user notification; the state change is still posted.
    deactivate(true);

    if (!services_.powerAssertions || !services_.clock || !services_.dispatch || !services_.notifications) return;
    // The answer may take a while; a later activate or deactivate makes this one stale.
    const std::uint64_t request = ++request_;
    std::weak_ptr<CaffeineManager*> weak = self_;
    // Held weakly, so a pending answer does not keep the service alive.
    std::weak_ptr<platform::PowerAssertions> assertions = services_.powerAssertions;
    services_.powerAssertions->create(platform::kAssertionNoDisplaySleep, platform::kAssertionLevelOn, kAssertionName,
                                      [weak, assertions, request, minutes](std::optional<std::uint32_t> id) {
                                          const auto self = weak.lock();
                                          // With request_ at 4, activate raises it to 5 through
                                          // deactivate and then to 6; a deactivate before the
                                          // answer makes it 7, and the answer carrying 6 no longer
                                          // matches.
                                          if (self && (*self)->request_ == request) {
                                              (*self)->assertionAnswered(minutes, id);
                                              return;
                                          }
                                          // Nobody wants it any more: an assertion granted this late goes straight
                                          // back.
                                          if (const auto a = assertions.lock(); a && id) a->release(*id);
                                      });
}

void CaffeineManager::assertionAnswered(std::int64_t minutes, std::optional<std::uint32_t> id) {
    if (!id) {  // refused: stays off, without a notification; the card says it cannot
        refused_ = true;
        return;
    }
    assertionID = *id;
    isActive_ = true;

    const double interval = static_cast<double>(minutes) * 60.0;
    expirationDate = services_.clock->now() + interval;
    std::weak_ptr<CaffeineManager*> weak = self_;
    timer = services_.dispatch->after(interval, [weak] {
        if (const auto self = weak.lock()) (*self)->deactivate(false);
    });

    sendNotification("☕ Modo Não Dormir Ativado",
                     "Seu computador permanecerá acordado por " + std::to_string(minutes) + " minutos.");
    services_.notifications->post(platform::kCaffeineStateChanged);
}

void CaffeineManager::deactivate(bool silent) {
    // Must come before the early return: while an answer is pending isActive_ is still false.
    ++request_;  // a keep-awake still being asked for is not wanted any more
    refused_ = false;
    if (!isActive_) return;
    if (timer) timer->invalidate();
    timer.reset();
    expirationDate.reset();
    releaseAssertion();
    isActive_ = false;
    if (!silent)
        sendNotification("☕ Modo Não Dormir Desativado", "Seu computador voltou ao comportamento normal de repouso.");
    // Posted last, so observers that read the state find it off. The service is present because
    // isActive_ is set only after activate has checked for it.
    services_.notifications->post(platform::kCaffeineStateChanged);
}

void CaffeineManager::releaseAssertion() {
    // An id of 0 means nothing is held, which makes a second call harmless, as when the destructor
    // follows deactivate.
    if (assertionID != 0 && services_.powerAssertions) services_.powerAssertions->release(assertionID);
    assertionID = 0;
}

std::int64_t CaffeineManager::secondsLeft() const {
    if (!expirationDate) return 0;
    return static_cast<std::int64_t>(std::trunc(*expirationDate - services_.clock->now()));
}

std::int64_t CaffeineManager::remainingMinutes() const {
    if (!isActive_) return 0;
    const std::int64_t minutes = secondsLeft() / 60;
    return minutes > 0 ? minutes : 0;
}

std::int64_t CaffeineManager::remainingSeconds() const {
    if (!isActive_) return 0;
    return std::max<std::int64_t>(0, secondsLeft());
}

std::string CaffeineManager::statusDescription() const {
    if (!isActive_) return "Desativado";
    const std::int64_t seconds = secondsLeft();
    if (seconds <= 0) return "Expirando...";
    // The last minute reads as 1: 45 seconds give 45 / 60 = 0, raised to 1, while remainingMinutes
    // answers 0.
    if (seconds < 3600) return "Restam " + std::to_string(std::max<std::int64_t>(1, seconds / 60)) + " min";
    char text[64];
    // 5430 seconds give 1h and 90 % 60 = 30m; exactly 3600 give "1h 00m".
    std::snprintf(text, sizeof text, "Restam %lldh %02lldm", static_cast<long long>(seconds / 3600),
                  static_cast<long long>((seconds / 60) % 60));
    return text;
}

void CaffeineManager::sendNotification(const std::string& title, const std::string& body) {
    platform::NotificationRequest request;  // a fresh identifier each time
    request.title = title;
    request.body = body;
    platform::notifyWhenAuthorized(services_.userNotifications, platform::kAuthAlert | platform::kAuthSound,
                                   std::move(request));
}

}  // namespace corvella
