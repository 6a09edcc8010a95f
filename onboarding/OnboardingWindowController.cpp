#include "onboarding/OnboardingWindowController.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "platform/ui/WindowPlacement.h"

namespace corvella {

OnboardingWindow::OnboardingWindow() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("onboardingWindow");
    setWindowTitle("Corvella");
    setFixedSize(OnboardingViewController::kWidth, OnboardingViewController::kHeight);
}

void OnboardingWindow::closeFromProgram() {
    closingFromProgram_ = true;
    close();
    closingFromProgram_ = false;
}

namespace {
bool isFinishKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
}  // namespace

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    if (isFinishKey(event) && onReturn) {
        onReturn();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::finishOnReturnEverywhere() {
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool OnboardingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (isFinishKey(event) && onReturn) {
        onReturn();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    // The window has no close button, but a window manager can close it anyway. Without the
    // finish button monitoring would never start: such a close finishes the first launch.
    QWidget::closeEvent(event);  // the close goes ahead either way
    if (closingFromProgram_ || !onOutsideClose) return;
    // Queued: when the program itself is ending, its event loop closes every window on the way
    // out and stops before this runs, so quitting never starts monitoring.
    QMetaObject::invokeMethod(
        this, [this] { onOutsideClose(); }, Qt::QueuedConnection);
}

OnboardingWindowController::OnboardingWindowController(OnboardingServices services)
    : window_(std::make_unique<OnboardingWindow>()),
      content_(std::make_unique<OnboardingViewController>(std::move(services))) {
    OnboardingWindow* window = window_.get();
    OnboardingViewController* content = content_.get();
    content->closeWindow = [window] { window->closeFromProgram(); };
    window->onReturn = [content] { content->done(); };
    window->onOutsideClose = [content] { content->done(); };
    content->loadView(window);
    window->finishOnReturnEverywhere();

    // Centred with the window manager's frame counted, which is known only once it is shown.
    ui::centreOnScreen(*window);
}

OnboardingWindowController::~OnboardingWindowController() = default;

void OnboardingWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace corvella
