#pragma once
// The dashboard without a mouse: what screen readers are told of it through Qt's accessibility
// (AT-SPI on Linux), and how the keyboard moves through its buttons. Main thread only.
#include <functional>
#include <vector>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace corvella {

// Installs the interfaces that make each card a named group with its texts (CorvCardView's spoken
// name and text), each card button a push button named after what it does, and the dashboard a
// pop-up menu whose children are its cards in reading order; a widget with the property
// "accessiblePercent" is a progress bar of that value (the first-launch window's bars). Call after
// the QApplication exists and before anything asks for an interface; later calls do nothing.
void installDashboardAccessibility();

// What the strip's press action does (a screen reader's way to open the dashboard): `open` is
// called while `strip` lives.
void setDashboardOpener(QWidget* strip, std::function<void()> open);

// The buttons inside `dashboard` that the keyboard can reach, in reading order: top to bottom,
// then left to right.
std::vector<QAbstractButton*> dashboardButtons(const QWidget* dashboard);
// Moves the focus to the next (or the previous) button, wrapping round; true when a button took
// it.
bool moveDashboardFocus(QWidget* dashboard, bool forward);
// The dashboard opened from the keyboard: its first button takes the focus.
void focusFirstDashboardButton(QWidget* dashboard);
// The dashboard opened by a click: no button keeps the focus (nor its ring) from an earlier time.
void clearDashboardFocus(QWidget* dashboard);
// The keys the dashboard handles itself before its menu would: Tab, Shift-Tab and the arrows move
// between the buttons, and Return, Enter and Space never choose the menu entry under the pointer
// (that would close the dashboard). True when `event` was handled.
bool handleDashboardKey(QWidget* dashboard, QKeyEvent* event);

}  // namespace corvella
