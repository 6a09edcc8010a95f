#include "app/shell/DashboardAccess.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "cards/CorvCardButton.h"
#include "cards/CorvCardView.h"

namespace corvella {

namespace {

// The property by which a widget drawn as a bar tells its value in percent.
constexpr const char* kAccessiblePercent = "accessiblePercent";

// A card: a group named after its section title, its texts as the description.
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(CorvCardView* card) : QAccessibleWidget(card, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        const auto* card = static_cast<const CorvCardView*>(widget());
        switch (t) {
            case QAccessible::Name: return QString::fromStdString(card->spokenName());
            case QAccessible::Description: return QString::fromStdString(card->spokenText());
            default: return QAccessibleWidget::text(t);
        }
    }
};

// A card button: named after what it does (its glyph or short title says little), pressed by the
// standard press action.
class CardButtonAccessible : public QAccessibleWidget {
public:
    explicit CardButtonAccessible(CorvCardButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QString::fromStdString(button()->spokenName());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (button()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    CorvCardButton* button() const { return static_cast<CorvCardButton*>(widget()); }
};

// The shown cards of the dashboard, top to bottom: the order a reader goes through them, whatever
// order the rebuilds parented them in.
std::vector<QWidget*> shownCards(const QWidget* dashboard) {
    std::vector<QWidget*> cards;
    for (QObject* child : dashboard->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !w->isHidden()) cards.push_back(w);
    }
    std::stable_sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return cards;
}

// The program's one window of that name, if it has one.
QWidget* topLevelNamed(const QString& name) {
    const auto windows = QApplication::topLevelWidgets();
    const auto it = std::find_if(windows.begin(), windows.end(), [&](QWidget* w) { return w->objectName() == name; });
    return it == windows.end() ? nullptr : *it;
}

// The strip's opener, as the status item set it.
struct Opener {
    QPointer<QWidget> strip;
    std::function<void()> open;
};
Opener& opener() {
    static Opener o;
    return o;
}

// The strip: a status bar named and described by the strip itself (the program's name, the title
// in words), holding the dashboard it opens as a menu button holds its menu. A pop-up is no child
// of the application in the tree, so without this a reader walking it would never find the cards.
class StripAccessible : public QAccessibleWidget {
public:
    explicit StripAccessible(QWidget* strip) : QAccessibleWidget(strip, QAccessible::StatusBar) {}

    int childCount() const override { return dashboard() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QWidget* d = dashboard();
        return index == 0 && d ? QAccessible::queryAccessibleInterface(d) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* d = dashboard();
        return child && d && child->object() == d ? 0 : -1;
    }
    // Pressing the strip opens the dashboard, as from the keyboard.
    QStringList actionNames() const override {
        if (opener().strip == widget() && opener().open) return QStringList{pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && opener().strip == widget() && opener().open) {
            opener().open();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    static QWidget* dashboard() { return topLevelNamed(QStringLiteral("dashboardMenu")); }
};

// The dashboard: a pop-up menu named after the program whose entries are its cards.
class DashboardAccessible : public QAccessibleWidget {
public:
    explicit DashboardAccessible(QWidget* dashboard)
        : QAccessibleWidget(dashboard, QAccessible::PopupMenu, QStringLiteral("Corvella")) {}

    QAccessibleInterface* parent() const override {
        if (QWidget* strip = topLevelNamed(QStringLiteral("statusStrip")))
            return QAccessible::queryAccessibleInterface(strip);
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Corvella");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(shownCards(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> cards = shownCards(widget());
        if (index < 0 || index >= static_cast<int>(cards.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(cards[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const std::vector<QWidget*> cards = shownCards(widget());
        const auto it = std::find(cards.begin(), cards.end(), child->object());
        return it == cards.end() ? -1 : static_cast<int>(it - cards.begin());
    }
};

// A bar drawn from layers (the first-launch window's): a progress bar whose value is the percent
// its widget carries.
class PercentBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentBarAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(percent(), 'f', 0) + QLatin1Char('%');
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}  // shown, not set
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    double percent() const { return widget()->property(kAccessiblePercent).toDouble(); }
};

QAccessibleInterface* dashboardInterfaces(const QString& key, QObject* object) {
    if (auto* button = dynamic_cast<CorvCardButton*>(object)) return new CardButtonAccessible(button);
    if (auto* card = dynamic_cast<CorvCardView*>(object)) return new CardAccessible(card);
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && key == QLatin1String("QMenu") && widget->objectName() == QLatin1String("dashboardMenu")) {
        return new DashboardAccessible(widget);
    }
    if (widget && widget->property(kAccessiblePercent).isValid()) return new PercentBarAccessible(widget);
    if (widget && widget->objectName() == QLatin1String("statusStrip")) return new StripAccessible(widget);
    return nullptr;
}

QPoint placeIn(const QWidget* dashboard, const QWidget* w) { return w->mapTo(dashboard, QPoint(0, 0)); }

}  // namespace

void installDashboardAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&dashboardInterfaces);
}

void setDashboardOpener(QWidget* strip, std::function<void()> open) { opener() = Opener{strip, std::move(open)}; }

std::vector<QAbstractButton*> dashboardButtons(const QWidget* dashboard) {
    std::vector<QAbstractButton*> buttons;
    if (!dashboard) return buttons;
    for (QAbstractButton* b : dashboard->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(dashboard) && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus)) buttons.push_back(b);
    }
    std::stable_sort(buttons.begin(), buttons.end(), [dashboard](QAbstractButton* a, QAbstractButton* b) {
        const QPoint pa = placeIn(dashboard, a);
        const QPoint pb = placeIn(dashboard, b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

bool moveDashboardFocus(QWidget* dashboard, bool forward) {
    const std::vector<QAbstractButton*> buttons = dashboardButtons(dashboard);
    if (buttons.empty()) return false;
    const auto n = static_cast<std::ptrdiff_t>(buttons.size());
    const auto it = std::find(buttons.begin(), buttons.end(), dashboard->focusWidget());
    std::ptrdiff_t next = 0;
    if (it == buttons.end()) {
        next = forward ? 0 : n - 1;
    } else {
        next = ((it - buttons.begin()) + (forward ? 1 : n - 1)) % n;
    }
    buttons[static_cast<std::size_t>(next)]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void focusFirstDashboardButton(QWidget* dashboard) {
    const std::vector<QAbstractButton*> buttons = dashboardButtons(dashboard);
    if (!buttons.empty()) buttons.front()->setFocus(Qt::TabFocusReason);
}

void clearDashboardFocus(QWidget* dashboard) {
    if (!dashboard) return;
    if (QWidget* focused = dashboard->focusWidget(); focused && focused != dashboard) focused->clearFocus();
}

bool handleDashboardKey(QWidget* dashboard, QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Tab:
            if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
            moveDashboardFocus(dashboard, mods == Qt::NoModifier);
            break;
        case Qt::Key_Backtab: moveDashboardFocus(dashboard, false); break;
        case Qt::Key_Down:
        case Qt::Key_Right: moveDashboardFocus(dashboard, true); break;
        case Qt::Key_Up:
        case Qt::Key_Left: moveDashboardFocus(dashboard, false); break;
        // Reaching the dashboard itself, these found no button to press (none has the focus, or
        // it is disabled): they press nothing rather than choose the entry under the pointer.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: break;
        default: return false;
    }
    event->accept();
    return true;
}

}  // namespace corvella
