#include "onboarding/OnboardingWindowController.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/NotificationCenter.h"
#include "platform/Services.h"

namespace corvella {

OnboardingWindowController::OnboardingWindowController() : window_(std::make_unique<QWidget>()) {
    window_->setObjectName("onboardingWindow");
    window_->setWindowTitle("Corvella");
    auto* layout = new QVBoxLayout(window_.get());
    auto* finish = new QPushButton("Start Corvella", window_.get());
    finish->setObjectName("onboardingFinishButton");
    layout->addWidget(finish);
    QObject::connect(finish, &QPushButton::clicked, window_.get(), [w = window_.get()] {
        w->close();
        platform::Services::current().notifications->post(platform::kOnboardingFinished);
    });
}

OnboardingWindowController::~OnboardingWindowController() = default;

void OnboardingWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QWidget* OnboardingWindowController::window() const { return window_.get(); }

}  // namespace corvella
