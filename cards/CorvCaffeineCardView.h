#pragma once
// The keep-awake card: four duration buttons, a power glyph that turns keep-awake off, and while
// it is on, how long it lasts; when the desktop refused it, that it cannot. Reads the keep-awake
// manager on refresh and when drawing.
#include <cstdint>
#include <functional>
#include <vector>

#include "actions/CaffeineManager.h"
#include "cards/CorvCardView.h"

namespace corvella {

class CorvCardButton;

class CorvCaffeineCardView : public CorvCardView {
public:
    static constexpr double kHeight = 72;
    explicit CorvCaffeineCardView(double width = 330);

    std::function<void(std::int64_t minutes)> onSelectTimer;
    std::function<void()> onTurnOff;

    // Restyles the timer buttons from the manager's state and redraws: a button is selected while
    // keep-awake is on and its minutes equal the whole minutes left, or it is the two-hour button
    // and more than an hour is left.
    void refreshState();

    // The manager the card reads; without one the card shows keep-awake as off. Must outlive the card.
    void setManager(CaffeineManager* manager) { manager_ = manager; }

    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;
    // On and for how long, or off.
    std::string spokenText() const override;

private:
    void setupButtons();
    void timerTapped(CorvCardButton* sender);
    void powerTapped();
    bool keepingAwake() const { return manager_ != nullptr && manager_->isActive(); }
    bool refused() const { return manager_ != nullptr && manager_->isRefused(); }
    // That nothing here can keep the display awake, in the interface language.
    void drawUnavailable(ui::FlippedPainter& p);
    std::int64_t remainingMinutes() const { return manager_ ? manager_->remainingMinutes() : 0; }

    std::vector<CorvCardButton*> buttons;
    CaffeineManager* manager_ = nullptr;
};

}  // namespace corvella
