#pragma once
// The dashboard's first card: the program's mark, name and version.
#include "cards/CorvCardView.h"

namespace corvella {

class CorvHeaderCardView : public CorvCardView {
public:
    static constexpr double kHeight = 42;
    explicit CorvHeaderCardView(double width = 330);
    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;
    std::string spokenText() const override;
};

}  // namespace corvella
