#pragma once
// The battery card: time to full or remaining, the charge in a colour that warns when low, and a
// battery symbol with a bolt while charging.
#include <cstdint>
#include <string>

#include "cards/CorvCardView.h"

namespace corvella {

class CorvBatteryCardView : public CorvCardView {
public:
    static constexpr double kHeight = 60;
    explicit CorvBatteryCardView(double width = 330);

    std::int64_t batteryPercent = 0;
    std::int64_t batteryTime = -1;  // minutes; 0 or less: no estimate
    bool isCharging = false;
    bool isFull = false;

    // Stores the four values and redraws.
    void update(std::int64_t percent, std::int64_t time, bool charging, bool full);

    // "45m", "1h 5m": whole minutes, unpadded.
    static std::string formatMins(std::int64_t minutes);

    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;
    // "Battery 14 %, 1h 40m remaining", as the panel says it.
    std::string spokenText() const override;
};

}  // namespace corvella
