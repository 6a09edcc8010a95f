#pragma once
// The first-launch window: 620 × 610, titled "Corvella", with no close, minimise or resize button;
// its content is an OnboardingViewController. Main thread only.
#include <memory>

#include <QWidget>

#include "onboarding/OnboardingViewController.h"

namespace corvella {

// The window itself. Return (or keypad Enter) presses the finish button wherever the focus is,
// also on a control that would take the key for itself (under some desktop themes a focused
// button presses on Return); Space still presses the focused control. A close that comes from
// outside the program (the window manager can close any window) counts as the finish button
// (once the event loop comes round again), so a first launch always ends with monitoring started.
class OnboardingWindow : public QWidget {
public:
    OnboardingWindow();
    std::function<void()> onReturn;
    std::function<void()> onOutsideClose;
    // Closes the window as the program's own act.
    void closeFromProgram();
    // Return and Enter on every control inside the window reach onReturn first. Call once the
    // content is built.
    void finishOnReturnEverywhere();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool closingFromProgram_ = false;
};

class OnboardingWindowController {
public:
    // Builds the window, centred, and its content, on `services`.
    explicit OnboardingWindowController(OnboardingServices services);
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    // Shows the window and brings it to the front.
    void showWindow();
    OnboardingWindow* window() const { return window_.get(); }
    OnboardingViewController& contentViewController() const { return *content_; }

private:
    std::unique_ptr<OnboardingWindow> window_;
    std::unique_ptr<OnboardingViewController> content_;
};

}  // namespace corvella
