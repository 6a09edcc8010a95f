#pragma once
// The first-launch window. For now a plain window whose one button finishes the first launch.
#include <memory>

class QWidget;

namespace corvella {

class OnboardingWindowController {
public:
    OnboardingWindowController();
    ~OnboardingWindowController();
    void showWindow();
    QWidget* window() const;

private:
    std::unique_ptr<QWidget> window_;
};

}  // namespace corvella
