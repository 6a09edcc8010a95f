#include "cards/CorvTopAppsCardView.h"

#include <algorithm>
#include <cstdio>

#include <QMetaObject>
#include <QPainter>
#include <QString>
#include <QTextBoundaryFinder>

#include "cards/CorvCardButton.h"
#include "cards/CorvTheme.h"
#include "platform/ui/Canvas.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';
constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kSpace = u' ';

bool breaksTheLine(char16_t c) {
    // TAB, LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBidiFormatting(char16_t c) {
    // LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI (Unicode Standard Annex #9, 2.1–2.4): inside
    // a name they would escape the isolate the name is drawn in, or end it early.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The name inside a first-strong isolate (Unicode Standard Annex #9, 2.7): a right-to-left name
// is laid out on its own and reorders nothing around it.
QString isolated(const QString& text) { return QString(kFirstStrongIsolate) + text + QChar(kPopDirectionalIsolate); }

double advance(const ui::FlippedPainter& p, const QString& text, const ui::FontSpec& font) {
    return p.measureText(text.toStdString(), font).width();
}

// `name` isolated, shortened at a character boundary and ended with "…" when it is wider than
// `room`. Nothing when not even "…" fits.
QString fittedName(const ui::FlippedPainter& p, const QString& name, const ui::FontSpec& font, double room) {
    QString whole = isolated(name);
    if (advance(p, whole, font) <= room) return whole;
    // Cut only between user-perceived characters, never inside one (a base and its marks, an
    // emoji sequence, a surrogate pair).
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < name.size(); at = finder.toNextBoundary()) {
        cuts.push_back(at);
    }
    auto shortened = [&](std::size_t count) {
        QString head = count == 0 ? QString() : name.left(cuts[count - 1]);
        while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
        return isolated(head + QChar(kEllipsis));
    };
    // The longest head that fits: widths grow with the head, so a binary search finds it; the
    // check after it guards against shaping that is not quite monotonic.
    std::size_t lo = 0, hi = cuts.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (advance(p, shortened(mid), font) <= room) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    for (std::size_t count = lo + 1; count-- > 0;) {
        QString text = shortened(count);
        if (advance(p, text, font) <= room) return text;
    }
    return {};
}

}  // namespace

CorvTopAppsCardView::CorvTopAppsCardView(double width) : CorvCardView(width, kInitialHeight) {
    setObjectName("topAppsCard");
}

double CorvTopAppsCardView::heightFor(std::size_t listed) {
    const std::size_t n = std::min(listed, kMaxRows);
    return std::max(64.0, 28.0 * static_cast<double>(n) + 34.0);
}

std::string CorvTopAppsCardView::oneLineName(std::string_view name) {
    const QString in = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString out;
    out.reserve(in.size());
    for (const QChar ch : in) {
        const char16_t c = ch.unicode();
        if (breaksTheLine(c) || ch.isSpace()) {
            if (!out.isEmpty() && out.back() != kSpace) out.append(kSpace);
        } else if (ch.category() == QChar::Other_Control || isBidiFormatting(c)) {
            continue;
        } else {
            out.append(ch);
        }
    }
    while (!out.isEmpty() && out.back() == kSpace) out.chop(1);
    return out.toStdString();
}

void CorvTopAppsCardView::update(const std::vector<TopAppInfo>& apps) {
    std::vector<TopAppInfo> rows(apps.begin(),
                                 apps.begin() + static_cast<std::ptrdiff_t>(std::min(apps.size(), kMaxRows)));
    // A button held down under the pointer keeps its rows, so a refresh arriving during a click
    // neither swallows the click nor moves another application under it.
    const bool held = std::any_of(appButtons.begin(), appButtons.end(), [](CorvCardButton* b) { return b->isDown(); });
    if (held) {
        pendingRows_ = std::move(rows);
        return;
    }
    setRows(std::move(rows));
}

void CorvTopAppsCardView::setRows(std::vector<TopAppInfo> rows) {
    pendingRows_.reset();
    // The same applications in the same order keep their buttons (a new list arrives with every
    // reading); the rows take the new list, and the card is redrawn only if it looks different.
    const bool sameApplications = rowsGiven_ && std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                                                           [](const TopAppInfo& a, const TopAppInfo& b) {
                                                               return a.pid == b.pid && a.runningApp == b.runningApp;
                                                           });
    rowsGiven_ = true;
    rows_ = std::move(rows);
    const std::size_t n = rows_.size();
    int focusedRow = -1;
    for (CorvCardButton* b : appButtons) {
        if (b->hasFocus()) focusedRow = b->tag();
    }
    // While the keyboard is on one of the buttons, as many rows as before keep their buttons too
    // (which act on whatever their row now shows): the focus and a screen reader's place stay where
    // they were through every refresh, instead of being announced afresh each time.
    if (sameApplications || (focusedRow >= 0 && n == appButtons.size())) {
        // The names may still change (another language): the buttons say the names the rows show.
        for (std::size_t i = 0; i < n && i < appButtons.size(); ++i) {
            appButtons[i]->setSpokenName("a11y_quit_app", shownName(rows_[i]) + rowDetail(i));
        }
        setNeedsDisplay();
        return;
    }
    icons_.clear();
    setCardHeight(heightFor(n));
    const QObjectList previous = children();  // a copy: the loop below takes them out
    appButtons.clear();
    const double h = H();
    CardButtonStyle style;
    style.background = CorvTheme::critBg;
    style.cornerRadius = 4;
    style.contentTint = CorvTheme::critRed;
    style.font = ui::FontSpec{ui::FontFamily::System, 9, ui::FontWeight::Bold};
    for (std::size_t i = 0; i < n; ++i) {
        auto* button = new CorvCardButton(
            "\u2715 Quit", cardFrame(h, W() - 64, h - 38 - 27.0 * static_cast<double>(i), 50, 20), style, this);
        button->setTag(static_cast<int>(i));
        button->setObjectName(QString("quitAppButton%1").arg(i));
        button->setSpokenName("a11y_quit_app", shownName(rows_[i]) + rowDetail(i));
        connect(button, &QPushButton::clicked, this, [this, button] { quitTapped(button); });
        // The rows that came during the press take over once the click (if any) has been handled.
        connect(button, &QPushButton::released, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { applyPendingRows(); }, Qt::QueuedConnection);
        });
        button->show();
        appButtons.push_back(button);
    }
    // The focus goes to the nearest row's new button before the old one goes (which would hand it on
    // to the next button of the dashboard).
    if (focusedRow >= 0 && !appButtons.empty()) {
        appButtons[std::min(static_cast<std::size_t>(focusedRow), appButtons.size() - 1)]->setFocus(
            Qt::OtherFocusReason);
    }
    for (QObject* child : previous) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->hide();
            w->deleteLater();  // may be the sender of the click being handled
            w->setParent(nullptr);
        }
    }
    setNeedsDisplay();
}

void CorvTopAppsCardView::applyPendingRows() {
    if (!pendingRows_) return;
    if (std::any_of(appButtons.begin(), appButtons.end(), [](CorvCardButton* b) { return b->isDown(); })) return;
    setRows(std::move(*pendingRows_));
}

void CorvTopAppsCardView::hideEvent(QHideEvent* event) {
    // A press the closing dashboard cut short never ends in a release: it must not hold the rows.
    for (CorvCardButton* b : appButtons) b->setDown(false);
    applyPendingRows();
    CorvCardView::hideEvent(event);
}

void CorvTopAppsCardView::quitTapped(CorvCardButton* sender) {
    const auto tag = static_cast<std::size_t>(sender->tag());
    if (tag < rows_.size() && onQuitApp) onQuitApp(rows_[tag].runningApp);
}

std::string CorvTopAppsCardView::shownName(const TopAppInfo& app) {
    std::string name = oneLineName(app.name);
    if (name.empty()) name = "App";  // as the sampler names an application without a name
    return name;
}

std::string CorvTopAppsCardView::rowDetail(std::size_t row) const {
    const std::string name = shownName(rows_[row]);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The pid tells two copies of one program apart (two terminals): it is what the quit
        // button acts on, and a window title is not known for every desktop.
        if (i != row && shownName(rows_[i]) == name) return " (" + std::to_string(rows_[row].pid) + ")";
    }
    return {};
}

std::string CorvTopAppsCardView::spokenName() const { return L("a11y_top_apps"); }

std::string CorvTopAppsCardView::spokenText() const {
    std::string text;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const TopAppInfo& app = rows_[i];
        char share[32];
        std::snprintf(share, sizeof share, "%.1f", app.cpuPercent);
        if (!text.empty()) text += L("words_separator");
        text += withValue(withValue(L("a11y_app_share"), shownName(app) + rowDetail(i)), share);
    }
    return text;
}

QImage CorvTopAppsCardView::iconImage(const QIcon& icon, double devicePixelRatio) {
    const std::pair<qint64, double> key{icon.cacheKey(), devicePixelRatio};
    if (const auto it = icons_.find(key); it != icons_.end()) return it->second;
    // The 16-point picture of the icon, stretched into the 18-point box.
    QImage image = ui::canvas(QSizeF(18, 18), devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap picture = icon.pixmap(QSize(16, 16), devicePixelRatio);
    painter.drawPixmap(QRectF(0, 0, 18, 18), picture, QRectF(picture.rect()));
    painter.end();
    // The rows' icons at the screen's ratio and at 1 (a recording's), with room for changes.
    if (icons_.size() >= 4 * kMaxRows) icons_.clear();
    icons_.emplace(key, image);
    return image;
}

void CorvTopAppsCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    const double w = W();
    const double h = H();
    drawSectionTitle(p, "TOP ACTIVE APPS", QPointF(14, h - 20));
    const double dpr = p.devicePixelRatio();
    const ui::FontSpec nameFont{FontFamily::System, 11, FontWeight::Semibold};
    const double nameLeft = 38;
    const double nameRoom = w - kShareFromRight - kNameGap - nameLeft;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const TopAppInfo& app = rows_[i];
        const double rowY = h - 36 - 27.0 * static_cast<double>(i);
        if (!app.icon.isNull()) {
            const QRectF box(14, rowY, 18, 18);
            p.drawImage(iconImage(app.icon, dpr), box, app.name);
        }
        const std::string name = shownName(app);
        // A name shared with the other row keeps its pid in view, and gives up its own tail first.
        const QString detail = QString::fromStdString(rowDetail(i));
        const double detailRoom = detail.isEmpty() ? 0 : advance(p, detail, nameFont);
        QString shown = fittedName(p, QString::fromStdString(name), nameFont, std::max(0.0, nameRoom - detailRoom));
        if (!detail.isEmpty()) shown += detail;
        if (!shown.isEmpty())
            p.drawText(shown.toStdString(), QPointF(nameLeft, rowY + 2), nameFont, CorvTheme::textWhite);
        char share[32];
        std::snprintf(share, sizeof share, "%.1f%%", app.cpuPercent);
        p.drawText(share, QPointF(w - kShareFromRight, rowY + 3),
                   ui::FontSpec{FontFamily::Monospaced, 10, FontWeight::Medium}, CorvTheme::amber);
    }
    drawBottomDivider(p);
}

}  // namespace corvella
