/*
 * Chains authorization and delivery: the request travels inside the completion, which adds it once
 * access is granted.
 */
#include "platform/UserNotificationCenter.h"

#include <QUuid>

namespace corvella::platform {

void notifyWhenAuthorized(const std::shared_ptr<UserNotificationCenter>& center, unsigned options,
                          NotificationRequest request) {
    if (!center) return;
    // The lambda shares ownership of the centre, so the centre is still there when the answer
    // comes.
    center->requestAuthorization(options, [center, request = std::move(request)](bool granted) mutable {
        if (!granted) return;
        if (request.identifier.empty()) {
            request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        }
        center->add(request);
    });
}

}  // namespace corvella::platform
