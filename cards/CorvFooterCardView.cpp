#include "cards/CorvFooterCardView.h"

#include "cards/CorvCardButton.h"
#include "cards/CorvTheme.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

// Both glyphs leave the dashboard: they close the menu showing the card before they report, so
// the settings window or the end of the program does not sit under an open menu.
void closeEnclosingPopup(QWidget* card) {
    QWidget* window = card->window();
    if (window && window != card && window->windowType() == Qt::Popup) window->close();
}

}  // namespace

CorvFooterCardView::CorvFooterCardView(double width) : CorvCardView(width, kHeight) {
    setObjectName("footerCard");
    setupButtons();
}

void CorvFooterCardView::setupButtons() {
    const double w = W();
    // The history's chart symbol stands left of the gear, in the room between it and the tagline,
    // so the tagline and the two glyphs keep their places.
    CardButtonStyle history;
    history.contentTint = CorvTheme::textSecondary;
    history.font = ui::FontSpec{ui::FontFamily::System, 13, ui::FontWeight::Medium};
    history.symbol = "chart.xyaxis.line";
    auto* historyButton = new CorvCardButton("", cardFrame(kHeight, w - 84, 5, 22, 22), history, this);
    historyButton->setObjectName("historyButton");
    historyButton->setSpokenName("history_a11y_button");
    connect(historyButton, &QPushButton::clicked, this, [this] { historyTapped(); });

    CardButtonStyle settings;
    settings.contentTint = CorvTheme::textSecondary;
    settings.font = ui::FontSpec{ui::FontFamily::System, 13, ui::FontWeight::Regular};
    auto* settingsButton = new CorvCardButton("\u2699", cardFrame(kHeight, w - 58, 5, 22, 22), settings, this);
    settingsButton->setObjectName("settingsButton");
    settingsButton->setSpokenName("a11y_settings");
    connect(settingsButton, &QPushButton::clicked, this, [this] { settingsTapped(); });

    CardButtonStyle quit;
    quit.contentTint = CorvTheme::textMuted;
    quit.font = ui::FontSpec{ui::FontFamily::System, 13, ui::FontWeight::Bold};
    auto* quitButton = new CorvCardButton("\u23FB", cardFrame(kHeight, w - 32, 5, 22, 22), quit, this);
    quitButton->setObjectName("quitButton");
    quitButton->setSpokenName("panel_quit");
    connect(quitButton, &QPushButton::clicked, this, [this] { quitTapped(); });
}

void CorvFooterCardView::settingsTapped() {
    closeEnclosingPopup(this);
    if (onSettings) onSettings();
}

void CorvFooterCardView::historyTapped() {
    closeEnclosingPopup(this);
    if (onHistory) onHistory();
}

void CorvFooterCardView::quitTapped() {
    closeEnclosingPopup(this);
    if (onQuit) onQuit();
}

std::string CorvFooterCardView::spokenName() const { return L("a11y_actions"); }

void CorvFooterCardView::draw(ui::FlippedPainter& p) {
    p.fillOval(QRectF(14, 13, 6, 6), CorvTheme::emerald);
    p.drawText("Your computer, in balance.", QPointF(26, 10),
               ui::FontSpec{ui::FontFamily::System, 10, ui::FontWeight::Medium}, CorvTheme::textMuted);
}

}  // namespace corvella
