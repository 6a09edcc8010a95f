/*
 * Shows the title as a hand-painted strip in a window of its own and pops up a menu when the strip
 * is pressed. A new title goes through the item to the strip, which measures it, resizes and moves
 * itself, and draws the same runs when Qt asks for a paint. The item owns both menu and strip; the
 * strip only borrows the menu, so the menu is built first and destroyed last. The will-open
 * callback runs from the menu's own signal, just before it appears.
 */
#include "platform/linux/QtStatusBar.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWidgetAction>

namespace corvella::platform {

namespace {

// A menu item showing a view it does not own: the view is handed back, not deleted, when the
// menu lets go of it, so cards outlive every rebuild.
class BorrowedViewAction : public QWidgetAction {
public:
    BorrowedViewAction(QObject* parent, QWidget* view) : QWidgetAction(parent), view_(view) {}

protected:
    // Hands out the same widget whichever container asks, so the view can sit in one menu at a
    // time.
    QWidget* createWidget(QWidget* parent) override {
        view_->setParent(parent);
        return view_;
    }
    // Replaces Qt's default, which would delete the widget. The view is hidden first because a
    // widget without a parent counts as a window of its own.
    void deleteWidget(QWidget* widget) override {
        widget->hide();
        widget->setParent(nullptr);
    }

private:
    QWidget* view_;
};

}  // namespace

class QtStatusMenu : public StatusMenu {
public:
    QtStatusMenu() : menu_(new QMenu) {
        menu_->setObjectName("dashboardMenu");
        // The callback is looked up at each opening, so one set later, or replaced, takes effect
        // the next time.
        QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
            if (willOpen_) willOpen_();
        });
    }
    void removeAllItems() override {
        const auto actions = menu_->actions();
        menu_->clear();
        for (QAction* a : actions) {
            if (a->parent() == menu_.get()) a->deleteLater();
        }
    }
    void addActionItem(const std::string& title, std::function<void()> action) override {
        QAction* a = menu_->addAction(QString::fromStdString(title));
        // The action is also the context object, so the connection and the captured callback go
        // when the action is deleted.
        QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] {
            if (action) action();
        });
    }
    void addViewItem(QWidget* view) override { menu_->addAction(new BorrowedViewAction(menu_.get(), view)); }
    void addSeparator() override { menu_->addSeparator(); }
    void setWillOpen(std::function<void()> willOpen) override { willOpen_ = std::move(willOpen); }

    QMenu* qmenu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
    std::function<void()> willOpen_;
};

class StatusStrip : public QWidget {
public:
    // The menu must outlive the strip. The flags keep a click on the strip from taking keyboard
    // focus from the window in use.
    explicit StatusStrip(QtStatusMenu* menu)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          menu_(menu) {
        setObjectName("statusStrip");
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle("Corvella");
        resize(1, 22);
    }

    void setTitle(const ui::AttributedString& title) {
        title_ = title;
        const QFontMetrics fm(font());
        // 4 pixels of padding on each side; paintEvent starts at x = 4 to match. A 16-wide picture
        // and 30 pixels of text give 8 + 16 + 30 = 54.
        int width = 8;
        for (const auto& r : title_.runs) {
            width += r.attachment ? static_cast<int>(r.attachment->width)
                                  : fm.horizontalAdvance(QString::fromStdString(r.text));
        }
        // Resizing comes before placing, since placeAtTopRight works from the current width. An
        // empty title leaves a strip 1 pixel wide.
        resize(title_.empty() ? 1 : width, 22);
        placeAtTopRight();
        if (!isVisible()) show();
        // A new title of the same width changes no geometry, so the repaint has to be asked for.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(30, 30, 30, 220));
        const QFontMetrics fm(font());
        double x = 4;
        // Roughly centres the text: with height 22 and ascent 12 the baseline is 11 + 6 - 1 = 16.
        const double baseline = height() / 2.0 + fm.ascent() / 2.0 - 1;
        for (const auto& r : title_.runs) {
            if (r.attachment) {
                // y moves the picture's bottom edge up from the baseline when positive, down when
                // negative: baseline 16, height 14 and y = -2 put the top at 4 and the bottom at
                // 18.
                p.drawImage(QRectF(x, baseline - r.attachment->height - r.attachment->y, r.attachment->width,
                                   r.attachment->height),
                            r.attachment->image);
                x += r.attachment->width;
                continue;
            }
            const ui::Rgba c = r.foreground.value_or(ui::Rgba{1, 1, 1, 1});
            p.setPen(QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                      static_cast<float>(c.a)));
            const QString text = QString::fromStdString(r.text);
            p.drawText(QPointF(x, baseline - r.baselineOffset), text);
            x += fm.horizontalAdvance(text);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
            // Lines up the right edges of menu and strip: a 54-wide strip and a 300-wide menu
            // start the menu at x = -246 from the strip, just below it.
            menu_->qmenu()->popup(mapToGlobal(QPoint(width() - menu_->qmenu()->sizeHint().width(), height())));
        }
    }

private:
    void placeAtTopRight() {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            // QRect::right() is the last pixel inside, hence the + 1: right 1919 and width 54 give
            // x = 1866, so the strip ends on 1919.
            move(area.right() - width() + 1, area.top());
        }
    }

    QtStatusMenu* menu_;
    ui::AttributedString title_;
};

QtStatusItem::QtStatusItem()
    : menu_(std::make_unique<QtStatusMenu>()), strip_(std::make_unique<StatusStrip>(menu_.get())) {}

// Defined here because the header only declares the menu and strip types, and unique_ptr needs
// them complete to delete them.
QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::setAttributedTitle(const ui::AttributedString& title) { strip_->setTitle(title); }

StatusMenu& QtStatusItem::menu() { return *menu_; }

QWidget* QtStatusItem::strip() const { return strip_.get(); }

QMenu* QtStatusItem::qmenu() const { return menu_->qmenu(); }

// The length is ignored, as the strip sizes itself from its title; each call makes a separate
// item.
std::shared_ptr<StatusItem> QtStatusBar::statusItem(double) { return std::make_shared<QtStatusItem>(); }

}  // namespace corvella::platform
