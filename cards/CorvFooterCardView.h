#pragma once
// The dashboard's last card: a tagline, a small chart symbol that opens the history, and two
// glyph buttons, settings and quit.
#include <functional>

#include "cards/CorvCardView.h"

namespace corvella {

class CorvCardButton;

class CorvFooterCardView : public CorvCardView {
public:
    static constexpr double kHeight = 34;
    explicit CorvFooterCardView(double width = 330);

    std::function<void()> onSettings;
    std::function<void()> onQuit;
    std::function<void()> onHistory;

    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;

private:
    void setupButtons();
    void settingsTapped();
    void quitTapped();
    void historyTapped();
};

}  // namespace corvella
