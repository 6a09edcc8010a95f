#pragma once
// The memory card: used of total, a usage bar and the one-click clean-up button.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cards/CorvCardView.h"

namespace corvella {

class CorvCardButton;

class CorvMemoryCardView : public CorvCardView {
public:
    static constexpr double kHeight = 98;
    explicit CorvMemoryCardView(double width = 330);

    std::uint64_t usedBytes = 0;
    std::uint64_t totalBytes = 0;
    double percent = 0;
    bool isOptimizing = false;
    std::function<void()> onCleanClick;

    // Stores the readings and sets the button: disabled while cleaning, else the report when
    // there is one (even an empty one), else the clean-up offer. Redraws.
    void updateState(std::uint64_t used, std::uint64_t total, double pct, bool optimizing,
                     const std::optional<std::string>& freedMsg);

    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;
    // "85% used, 8.1 GB of 10 GB".
    std::string spokenText() const override;

private:
    void setupButton();
    void btnTapped();

    CorvCardButton* cleanBtn = nullptr;
};

}  // namespace corvella
