#include "cards/CorvProcessorCardView.h"

#include "cards/CorvTheme.h"
#include "platform/ui/Colors.h"
#include "sampling/ReadingModel.h"
#include "settings/LocalizationManager.h"

namespace corvella {

CorvProcessorCardView::CorvProcessorCardView(double width) : CorvCardView(width, kHeight) {
    setObjectName("processorCard");
}

CorvProcessorCardView::Presentation CorvProcessorCardView::presentation(int state) {
    // The lit segments are the reading table's; a state without a row there lights the gauge's
    // neutral count.
    const int lit =
        thermalLook(state).state == state ? thermalLook(state).litSegments : thermalGauge().litForOtherStates;
    switch (state) {
        case platform::kThermalNominal:
            return {CorvTheme::emerald, "Normal", lit, "No thermal throttling. All systems good."};
        case platform::kThermalFair: return {CorvTheme::amber, "Warm", lit, "Moderate thermal load. Fans ramping up."};
        case platform::kThermalSerious:
            return {ui::namedColor(ui::NamedColor::SystemOrange), "Hot", lit,
                    "High temperature. Thermal throttling active."};
        case platform::kThermalCritical:
            return {CorvTheme::critRed, "Critical", lit, "Critical throttle! Close heavy applications."};
        // No sensor could be read: the card says so in the strip's word for it, instead of
        // claiming a healthy machine it knows nothing about.
        case platform::kThermalUnknown:
            return {CorvTheme::textMuted, L("thermal_unknown"), lit, "No thermal sensor found."};
        default: return {CorvTheme::emerald, "Normal", lit, "Thermal monitor active."};
    }
}

std::string CorvProcessorCardView::spokenName() const { return L("label_processor"); }

// The word and the advice of the state shown, translated.
std::string CorvProcessorCardView::spokenText() const {
    const char* word = "thermal_normal";
    const char* advice = "a11y_advice_unknown";
    switch (thermalState) {
        case platform::kThermalNominal: word = "thermal_normal", advice = "a11y_advice_normal"; break;
        case platform::kThermalFair: word = "thermal_warm", advice = "a11y_advice_warm"; break;
        case platform::kThermalSerious: word = "thermal_hot", advice = "a11y_advice_hot"; break;
        case platform::kThermalCritical: word = "thermal_critical", advice = "a11y_advice_critical"; break;
        case platform::kThermalUnknown: word = "thermal_unknown", advice = "a11y_advice_no_sensor"; break;
        default: break;  // any other value: "Normal", "Thermal monitor active.", as drawn
    }
    return L(word) + L("words_separator") + L(advice);
}

void CorvProcessorCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    const double w = W();
    drawSectionTitle(p, "PROCESSOR", QPointF(14, 54));
    const Presentation look = presentation(thermalState);
    p.fillOval(QRectF(w - 22, 57, 7, 7), look.color);
    p.drawText(look.word, QPointF(14, 28), ui::FontSpec{FontFamily::System, 18, FontWeight::Bold},
               CorvTheme::textWhite);
    for (int i = 0; i < thermalGauge().segments; ++i) {
        p.fillRoundedRect(QRectF(w - 110 + 6 * i, 32, 3.5, 13), 1.5, 1.5,
                          i < look.litSegments ? look.color : CorvTheme::unlitBar);
    }
    p.drawText(look.advice, QPointF(14, 10), ui::FontSpec{FontFamily::System, 10, FontWeight::Regular},
               CorvTheme::textMuted);
    drawBottomDivider(p);
}

}  // namespace corvella
