#include "onboarding/OnboardingViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextBoundaryFinder>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/PowerSources.h"
#include "platform/Services.h"
#include "platform/Workspace.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Labels.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TextFit.h"
#include "platform/ui/Theme.h"
#include "sampling/Battery.h"
#include "sampling/MemoryDisk.h"
#include "settings/LocalizationManager.h"

#ifndef CORVELLA_SOURCE_URL
#define CORVELLA_SOURCE_URL "https://github.com/corvella/corvella"
#endif

namespace corvella {

namespace {

using ui::FontFamily;
using ui::FontWeight;
using ui::makeLabel;
using ui::NamedColor;
using ui::qs;
using ui::setTextColor;

// Images are drawn for the finest pixel ratio a picture of the window is taken at.
constexpr double kImagePixelRatio = 4;
constexpr double kCardWidth = 270;
constexpr double kCardHeight = 144;

ui::Rgba named(NamedColor name, double alpha = -1) {
    const ui::Rgba c = ui::namedColor(name, ui::windowAppearance());
    return alpha < 0 ? c : c.withAlpha(alpha);
}

ui::ImageView* makeImageView(const QImage& image, QWidget* parent, const QRectF& frame, const char* name) {
    auto* view = new ui::ImageView(parent);
    view->setObjectName(name);
    view->setImage(image);
    ui::setFrame(*view, frame);
    return view;
}

// A template image tinted like an image view tints it.
QImage tinted(const QImage& image, const ui::Rgba& color) {
    if (image.isNull()) return {};
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    return ui::tintedSymbol(image, color, QSizeF(image.width() / dpr, image.height() / dpr), dpr);
}

// A button that draws nothing but the focus ring: it lies over the labels it makes clickable.
class InvisibleButton : public QAbstractButton {
public:
    explicit InvisibleButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        // Reached with the keyboard, it shows where Space would act.
        QPainter p(this);
        QStyleOptionFocusRect ring;
        ring.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &p, this);
    }
};

std::string format(const char* fmt, auto... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

OnboardingServices OnboardingServices::from(const platform::Services& s) {
    return OnboardingServices{s.host, s.powerSources, s.dispatch, s.notifications, s.workspace, CORVELLA_SOURCE_URL};
}

std::string addressWithoutScheme(const std::string& url) {
    const std::string::size_type sep = url.find("://");
    return sep == std::string::npos ? url : url.substr(sep + 3);
}

bool isWebAddress(const std::string& url) {
    const QUrl parsed(qs(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

int perceivedCharacters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

PillPlacement placePills(const QString (&texts)[4], double cardWidth,
                         const std::function<double(const QString&)>& advance) {
    constexpr double kFirstX = 12, kGap = 8, kMinGap = 2, kPadding = 6;
    // The row keeps clear of the card's rounded border by as much as the English legend does.
    constexpr double kRightMargin = 7;
    const double limit = cardWidth - kRightMargin;
    PillPlacement placement;
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        placement.width[i] = 7.0 * perceivedCharacters(texts[i]) + kPadding;
        if (advance) placement.width[i] = std::max(placement.width[i], std::ceil(advance(texts[i])) + kPadding);
        total += placement.width[i];
    }
    double gap = kGap;
    if (kFirstX + total + 3 * gap > limit) gap = std::max(kMinGap, (limit - kFirstX - total) / 3);
    if (kFirstX + total + 3 * gap > limit) {
        const double factor = (limit - kFirstX - 3 * gap) / total;
        for (double& w : placement.width) w *= factor;
    }
    double x = kFirstX;
    for (int i = 0; i < 4; ++i) {
        placement.x[i] = x;
        x += placement.width[i] + gap;
    }
    return placement;
}

namespace {

// The property that makes a widget a progress bar for screen readers, its value in percent (the
// accessibility factory installed at start-up reads it).
constexpr const char* kAccessiblePercent = "accessiblePercent";

// A track with an empty bar of `color` in it; the bar is returned. Screen readers meet the track as
// a progress bar named `spokenName`.
ui::LayerView* makeBar(QWidget* card, double y, const ui::Rgba& color, const QString& name,
                       const std::string& spokenName) {
    auto* track = new ui::LayerView(card, {named(NamedColor::QuaternaryLabel), 3, 0, {}});
    track->setObjectName(name + "Track");
    // The property first: naming the track makes Qt look up (and keep) its accessibility interface.
    track->setProperty(kAccessiblePercent, 0.0);
    track->setAccessibleName(qs(spokenName));
    ui::setFrame(*track, {14, y, 242, 6});
    auto* bar = new ui::LayerView(track, {color, 3, 0, {}});
    bar->setObjectName(name + "Bar");
    ui::setFrame(*bar, {0, 0, 0, 6});
    return bar;
}

}  // namespace

// One preview card: its header, where it stands, and what it shows under the header: the
// thermal legend, or a value (with a bar when the value is a share) and a footnote.
struct OnboardingCard {
    const char* name = nullptr;
    const char* symbol = nullptr;
    const char* labelKey = nullptr;
    double x = 0;
    double y = 0;
    bool thermalLegend = false;
    // The value's point size and frame, its object name and the field that keeps it for refreshData().
    double valueSize = 0;
    QRectF valueFrame{};
    const char* valueName = nullptr;
    QPointer<QLabel> OnboardingViewController::*value = nullptr;
    // The bar under the value; none without a name.
    const char* barName = nullptr;
    double barY = 0;
    NamedColor barColor = NamedColor::SystemBlue;
    QPointer<ui::LayerView> OnboardingViewController::*bar = nullptr;
    const char* footnoteKey = nullptr;
    double footnoteY = 0;
};

namespace {

// The cards in the order they are made, which is the order screen readers meet them in.
const OnboardingCard kCards[] = {
    {.name = "onboardingDiskCard",
     .symbol = "internaldrive.fill",
     .labelKey = "label_disk",
     .x = 30,
     .y = 140,
     .valueSize = 26,
     .valueFrame = {14, 66, 242, 32},
     .valueName = "onboardingDiskValue",
     .value = &OnboardingViewController::diskLabel,
     .barName = "onboardingDisk",
     .barY = 54,
     .barColor = NamedColor::SystemOrange,
     .bar = &OnboardingViewController::diskBar,
     .footnoteKey = "card_disk_sub",
     .footnoteY = 32},
    {.name = "onboardingBatteryCard",
     .symbol = "battery.75",
     .labelKey = "label_battery",
     .x = 320,
     .y = 140,
     .valueSize = 32,
     .valueFrame = {14, 62, 242, 38},
     .valueName = "onboardingBattValue",
     .value = &OnboardingViewController::battLabel,
     .footnoteKey = "card_battery_sub",
     .footnoteY = 36},
    {.name = "onboardingProcessorCard",
     .symbol = "thermometer.medium",
     .labelKey = "label_processor",
     .x = 30,
     .y = 294,
     .thermalLegend = true},
    {.name = "onboardingMemoryCard",
     .symbol = "memorychip",
     .labelKey = "label_memory",
     .x = 320,
     .y = 294,
     .valueSize = 32,
     .valueFrame = {14, 64, 200, 38},
     .valueName = "onboardingMemValue",
     .value = &OnboardingViewController::memLabel,
     .barName = "onboardingMem",
     .barY = 52,
     .barColor = NamedColor::SystemBlue,
     .bar = &OnboardingViewController::memBar,
     .footnoteKey = "card_memory_sub",
     .footnoteY = 32},
};

}  // namespace

OnboardingViewController::OnboardingViewController(OnboardingServices services)
    : services_(std::move(services)), self_(std::make_shared<OnboardingViewController*>(this)) {}

OnboardingViewController::~OnboardingViewController() { self_.reset(); }

void OnboardingViewController::loadView(QWidget* parent) {
    auto* root = new QWidget(parent);
    root->setObjectName("onboardingRoot");
    root->setGeometry(0, 0, kWidth, kHeight);
    view_ = root;

    // 1. The bottom band and the source link.
    auto* band = new ui::LayerView(root, {named(NamedColor::Label, 0.04)});
    band->setObjectName("onboardingBand");
    ui::setFrame(*band, {0, 0, 620, 72});
    makeImageView(tinted(makeGitHubIcon(32, kImagePixelRatio), named(NamedColor::SecondaryLabel)), band,
                  {16, 20, 32, 32}, "onboardingSourceMark");
    ui::fitToBox(*makeLabel(qs(L("open_source_label")), {FontFamily::System, 12, FontWeight::Regular},
                            named(NamedColor::SecondaryLabel), band, {56, 40, 340, 16}, "onboardingSourceLabel"));
    makeLabel(qs(addressWithoutScheme(services_.sourcePageURL)), {FontFamily::System, 12, FontWeight::Semibold},
              named(NamedColor::SystemBlue), band, {56, 20, 340, 16}, "onboardingSourceAddress");
    auto* link = new InvisibleButton(band);
    link->setObjectName("onboardingSourceLink");
    // Read out as what it shows; the description is the address it opens.
    link->setAccessibleName(qs(L("open_source_label") + " " + addressWithoutScheme(services_.sourcePageURL)));
    link->setAccessibleDescription(qs(services_.sourcePageURL));
    ui::setFrame(*link, {56, 16, 340, 40});
    QObject::connect(link, &QAbstractButton::clicked, link, [this] { openGitHub(); });
    auto* badge =
        new ui::LayerView(band, {named(NamedColor::SystemGreen, 0.1), 8, 1, named(NamedColor::SystemGreen, 0.3)});
    badge->setObjectName("onboardingBadge");
    ui::setFrame(*badge, {488, 10, 116, 52});
    QLabel* shield = makeLabel(QString::fromUtf8("\U0001F6E1\uFE0F"), {FontFamily::System, 16, FontWeight::Regular},
                               named(NamedColor::Label), badge, {8, 28, 24, 22}, "onboardingBadgeShield");
    // The emoji in colour, as the variation selector asks, where the desktop has a colour font.
    QFont shieldFont = shield->font();
    shieldFont.setFamilies(QStringList{"Noto Color Emoji"} + shieldFont.families());
    shield->setFont(shieldFont);
    QLabel* badgeText = makeLabel(qs(L("open_source_badge")), {FontFamily::System, 8.5, FontWeight::Semibold},
                                  named(NamedColor::SystemGreen), badge, {34, 6, 78, 42}, "onboardingBadgeText");
    badgeText->setWordWrap(true);
    ui::fitToBox(*badgeText);

    // 2. The finish button; Return presses it (the window forwards the key). The window opens
    // with the focus on it, whatever the desktop's theme puts first.
    auto* finish = new QPushButton(qs(L("onboarding_btn")), root);
    finish->setObjectName("onboardingFinishButton");
    finish->setFocus(Qt::OtherFocusReason);
    finish->setFont(ui::qfont({FontFamily::System, 15, FontWeight::Semibold}));
    ui::setFrame(*finish, {40, 82, 540, 44});
    ui::fitToBox(*finish);
    QObject::connect(finish, &QPushButton::clicked, finish, [this] { done(); });

    // 3–6. The cards.
    for (const OnboardingCard& card : kCards) buildCard(card, root);

    // 7. The separator.
    auto* separator = new QFrame(root);
    separator->setObjectName("onboardingSeparator");
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    setTextColor(*separator, named(NamedColor::QuaternaryLabel));
    ui::setFrame(*separator, {30, 450, 560, 1});

    // 8–10. Subtitle, title, check mark.
    QLabel* subtitle = makeLabel(qs(L("onboarding_subtitle")), {FontFamily::System, 13, FontWeight::Regular},
                                 named(NamedColor::SecondaryLabel), root, {20, 466, 580, 18}, "onboardingSubtitle");
    subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui::fitToBox(*subtitle);
    QLabel* title = makeLabel(qs(L("onboarding_running")), {FontFamily::System, 24, FontWeight::Bold},
                              named(NamedColor::Label), root, {20, 494, 580, 32}, "onboardingTitle");
    title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui::fitToBox(*title);
    makeImageView(
        tinted(ui::symbol("checkmark.circle.fill", 56, FontWeight::Regular, ui::SymbolScale::Large, kImagePixelRatio),
               ui::theme::markGreen),
        root, {271, 522, 76, 76}, "onboardingCheckMark");

    std::weak_ptr<OnboardingViewController*> weak = self_;
    if (services_.dispatch) {
        services_.dispatch->after(kRefreshDelaySeconds, [weak] {
            if (const auto self = weak.lock()) (*self)->refreshData();
        });
    }
}

ui::LayerView* OnboardingViewController::makeCard(double x, double y, double w, double h, QWidget* parent) {
    auto* card = new ui::LayerView(parent, {named(NamedColor::Label, 0.05), 12, 0.5, named(NamedColor::Label, 0.1)});
    ui::setFrame(*card, {x, y, w, h});
    return card;
}

void OnboardingViewController::makeCardHeader(const std::string& symbol, const std::string& label, QWidget* card) {
    const QImage image = ui::symbol(symbol, 11, FontWeight::Medium, ui::SymbolScale::Medium, kImagePixelRatio);
    makeImageView(tinted(image, named(NamedColor::SecondaryLabel)), card, {14, 112, 16, 16}, "cardHeaderSymbol");
    ui::fitToBox(*makeLabel(qs(label), {FontFamily::System, 12, FontWeight::Semibold}, named(NamedColor::Label), card,
                            {36, 112, 220, 18}, "cardHeaderLabel"));
}

QLabel* OnboardingViewController::makeSmallLabel(const std::string& text, QWidget* card, double y) {
    QLabel* label = makeLabel(qs(text), {FontFamily::System, 10, FontWeight::Regular},
                              named(NamedColor::SecondaryLabel), card, {14, y, 242, 14}, "cardFootnote");
    ui::fitToBox(*label);
    return label;
}

void OnboardingViewController::buildThermalLegend(QWidget* card) {
    const QString dot = QString::fromUtf8("● ");
    const QString texts[4] = {dot + qs(L("thermal_normal")), dot + qs(L("thermal_warm")), dot + qs(L("thermal_hot")),
                              dot + qs(L("thermal_critical"))};
    const ui::Rgba colors[4] = {named(NamedColor::SystemGreen), ui::theme::legendWarmOrange, ui::theme::legendHotOrange,
                                named(NamedColor::SystemRed)};
    const QFont font = ui::qfont({FontFamily::System, 10, FontWeight::Semibold});
    const QFontMetricsF metrics(font);
    const PillPlacement placement =
        placePills(texts, kCardWidth, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    for (int i = 0; i < 4; ++i) {
        auto* pill = new ui::LayerLabel(texts[i], card, {colors[i].withAlpha(0.12), 4, 0, {}});
        pill->setObjectName(QString("onboardingPill%1").arg(i));
        pill->setFont(font);
        setTextColor(*pill, colors[i]);
        // The six points beyond the text's share are the pill's padding, half on each side.
        pill->setContentsMargins(3, 0, 0, 0);
        ui::setFrame(*pill, {placement.x[i], 14, placement.width[i], 22});
        ui::fitToBox(*pill);  // where the row had to narrow its pills
    }
}

void OnboardingViewController::buildCard(const OnboardingCard& c, QWidget* parent) {
    ui::LayerView* card = makeCard(c.x, c.y, kCardWidth, kCardHeight, parent);
    card->setObjectName(c.name);
    makeCardHeader(c.symbol, L(c.labelKey), card);
    if (c.thermalLegend) {
        buildThermalLegend(card);
        return;
    }
    this->*c.value = makeLabel("--", {FontFamily::System, c.valueSize, FontWeight::Bold}, named(NamedColor::Label),
                               card, c.valueFrame, c.valueName);
    if (c.barName) this->*c.bar = makeBar(card, c.barY, named(c.barColor), c.barName, L(c.labelKey));
    makeSmallLabel(L(c.footnoteKey), card, c.footnoteY);
}

void OnboardingViewController::refreshData() {
    if (services_.host) {
        const MemorySample memory = fetchMemory(*services_.host);
        if (memLabel) memLabel->setText(qs(format("%.0f%%", memory.percent)));
        if (memBar && memBar->parentWidget()) {
            ui::setFrame(*memBar, {0, 0, memory.percent / 100.0 * memBar->parentWidget()->width(), 6});
            memBar->parentWidget()->setProperty(kAccessiblePercent, memory.percent);
        }
        const DiskSample disk = fetchDisk(*services_.host);
        constexpr double kGiB = 1073741824.0;
        if (diskLabel) {
            diskLabel->setText(qs(format("%.0f GB / %.0f GB", static_cast<double>(disk.used) / kGiB,
                                         static_cast<double>(disk.total) / kGiB)));
        }
        if (diskBar && diskBar->parentWidget()) {
            ui::setFrame(*diskBar, {0, 0, disk.percent / 100.0 * diskBar->parentWidget()->width(), 6});
            diskBar->parentWidget()->setProperty(kAccessiblePercent, disk.percent);
        }
    }

    // The first power source, whatever its kind (a UPS listed first is shown too), read by the
    // same rule as the title and the battery card.
    const auto first = firstPowerSource(services_.powerSources.get());
    if (!first) return;
    const BatteryReading battery = decodeBattery(*first);
    const std::int64_t percent = battery.percent;
    const std::int64_t minutes = battery.time;
    if (!battLabel) return;
    if (minutes >= 1) {
        battLabel->setText(
            qs(format("%lldh %02lldmin", static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60))));
    } else {
        battLabel->setText(qs(format("%lld%%", static_cast<long long>(percent))));
    }
}

void OnboardingViewController::done() {
    if (closeWindow) closeWindow();
    if (services_.notifications) services_.notifications->post(platform::kOnboardingFinished);
}

void OnboardingViewController::openGitHub() {
    // Only a web address is handed on: a build could configure anything.
    if (!isWebAddress(services_.sourcePageURL) || !services_.workspace) return;
    (void)services_.workspace->openURL(services_.sourcePageURL);
}

QImage OnboardingViewController::makeGitHubIcon(double size, double devicePixelRatio) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const int side = static_cast<int>(std::lround(size * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (side <= 0) return image;

    // Our own mark, in a 24 × 24 box with y up: a disc with the silhouette of a small cat's head
    // and body cut out of it. One path; the silhouette runs the other way round than the disc, so
    // the non-zero rule leaves it unfilled.
    QPainterPath mark;
    mark.setFillRule(Qt::WindingFill);
    constexpr double k = 0.5523;  // a quarter circle as one cubic segment
    const double r = 12, c = 12;
    mark.moveTo(c + r, c);
    mark.cubicTo(c + r, c + k * r, c + k * r, c + r, c, c + r);
    mark.cubicTo(c - k * r, c + r, c - r, c + k * r, c - r, c);
    mark.cubicTo(c - r, c - k * r, c - k * r, c - r, c, c - r);
    mark.cubicTo(c + k * r, c - r, c + r, c - k * r, c + r, c);
    mark.closeSubpath();
    // The silhouette, clockwise in y-up terms (the disc ran anticlockwise).
    mark.moveTo(9.2, 2.6);
    mark.cubicTo(9.2, 4.6, 9.0, 6.2, 8.4, 7.4);
    mark.cubicTo(6.9, 8.4, 6.0, 10.2, 6.1, 12.3);
    mark.cubicTo(6.1, 13.6, 6.4, 14.6, 6.9, 15.4);
    mark.cubicTo(6.7, 16.5, 6.8, 17.6, 7.3, 18.6);
    mark.cubicTo(8.3, 18.5, 9.3, 17.9, 10.1, 17.1);
    mark.cubicTo(11.3, 17.4, 12.7, 17.4, 13.9, 17.1);
    mark.cubicTo(14.7, 17.9, 15.7, 18.5, 16.7, 18.6);
    mark.cubicTo(17.2, 17.6, 17.3, 16.5, 17.1, 15.4);
    mark.cubicTo(17.6, 14.6, 17.9, 13.6, 17.9, 12.3);
    mark.cubicTo(18.0, 10.2, 17.1, 8.4, 15.6, 7.4);
    mark.cubicTo(15.0, 6.2, 14.8, 4.6, 14.8, 2.6);
    mark.cubicTo(13.0, 2.1, 11.0, 2.1, 9.2, 2.6);
    mark.closeSubpath();

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 24.0;
    // y up in the box, y down in the image.
    p.setTransform(QTransform(u, 0, 0, -u, 0, size));
    p.fillPath(mark, Qt::black);
    return image;
}

}  // namespace corvella
