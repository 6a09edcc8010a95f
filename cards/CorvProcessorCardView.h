#pragma once
// The processor card: the thermal state as a word, a status dot, a 16-segment gauge and advice.
#include <string>

#include "cards/CorvCardView.h"
#include "platform/Host.h"

namespace corvella {

class CorvProcessorCardView : public CorvCardView {
public:
    static constexpr double kHeight = 76;
    explicit CorvProcessorCardView(double width = 330);

    // 0 nominal, 1 fair, 2 serious, 3 critical; platform::kThermalUnknown (no readable sensor)
    // shows "Unknown" in the interface language, a grey dot and an empty gauge; any other value
    // is the neutral case. Setting it does not redraw: the owner calls setNeedsDisplay() afterwards.
    int thermalState = 0;

    struct Presentation {
        ui::Rgba color;
        std::string word;
        int litSegments = 0;
        std::string advice;
    };
    static Presentation presentation(int thermalState);

    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;
    std::string spokenText() const override;
};

}  // namespace corvella
