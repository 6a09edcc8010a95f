#include "cards/CorvTopAppsCardView.h"

#include <algorithm>
#include <cstdio>

#include "cards/CorvCardButton.h"
#include "cards/CorvTheme.h"

namespace corvella {

CorvTopAppsCardView::CorvTopAppsCardView(double width) : CorvCardView(width, kInitialHeight) {
    setObjectName("topAppsCard");
}

double CorvTopAppsCardView::heightFor(std::size_t listed) {
    const std::size_t n = std::min(listed, kMaxRows);
    return std::max(64.0, 28.0 * static_cast<double>(n) + 34.0);
}

void CorvTopAppsCardView::update(const std::vector<TopAppInfo>& apps) {
    const std::size_t n = std::min(apps.size(), kMaxRows);
    // A button held down under the pointer is kept while the rows stay the same, so a refresh
    // arriving during a click does not swallow it; otherwise the buttons are made afresh.
    const bool held = std::any_of(appButtons.begin(), appButtons.end(), [](CorvCardButton* b) { return b->isDown(); });
    if (!(held && appButtons.size() == n)) {
        const QObjectList previous = children();  // a copy: the loop takes them out
        for (QObject* child : previous) {
            if (auto* w = qobject_cast<QWidget*>(child)) {
                w->hide();
                w->deleteLater();  // may be the sender of the click being handled
                w->setParent(nullptr);
            }
        }
        appButtons.clear();
        setCardHeight(heightFor(n));
        const double h = H();
        CardButtonStyle style;
        style.background = CorvTheme::critBg;
        style.cornerRadius = 4;
        style.contentTint = CorvTheme::critRed;
        style.font = ui::FontSpec{ui::FontFamily::System, 9, ui::FontWeight::Bold};
        for (std::size_t i = 0; i < n; ++i) {
            auto* button = new CorvCardButton("\u2715 Quit", cardFrame(h, W() - 64, h - 38 - 27.0 * static_cast<double>(i), 50, 20),
                                              style, this);
            button->setTag(static_cast<int>(i));
            button->setObjectName(QString("quitAppButton%1").arg(i));
            connect(button, &QPushButton::clicked, this, [this, button] { quitTapped(button); });
            button->show();
            appButtons.push_back(button);
        }
    }
    setNeedsDisplay();
}

void CorvTopAppsCardView::quitTapped(CorvCardButton* sender) {
    const std::vector<TopAppInfo> apps = sampler().getTopApps(static_cast<std::int64_t>(kMaxRows));
    const auto tag = static_cast<std::size_t>(sender->tag());
    if (tag < apps.size() && onQuitApp) onQuitApp(apps[tag].runningApp);
}

void CorvTopAppsCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    const double w = W();
    const double h = H();
    drawSectionTitle(p, "TOP ACTIVE APPS", QPointF(14, h - 20));
    const std::vector<TopAppInfo> apps = sampler().getTopApps(static_cast<std::int64_t>(kMaxRows));
    const double dpr = p.devicePixelRatio();
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const TopAppInfo& app = apps[i];
        const double rowY = h - 36 - 27.0 * static_cast<double>(i);
        if (!app.icon.isNull()) {
            // The 16-point picture of the icon, stretched into the 18-point box.
            const QRectF box(14, rowY, 18, 18);
            p.drawImage(app.icon.pixmap(QSize(16, 16), dpr).toImage(), box, app.name);
        }
        p.drawText(app.name, QPointF(38, rowY + 2), ui::FontSpec{FontFamily::System, 11, FontWeight::Semibold},
                   CorvTheme::textWhite);
        char share[32];
        std::snprintf(share, sizeof share, "%.1f%%", app.cpuPercent);
        p.drawText(share, QPointF(w - 120, rowY + 3), ui::FontSpec{FontFamily::Monospaced, 10, FontWeight::Medium},
                   CorvTheme::amber);
    }
    drawBottomDivider(p);
}

}  // namespace corvella
