#pragma once
// Fitting a translated text into the fixed box the window gives it.
//
// Window texts stand in frames of a fixed size, measured for English. A translation that is
// longer is set smaller, down to 8 points, and only then wrapped, so that no word is cut; a text
// that already fits is left exactly as it was. Main thread only.
#include <QFont>
#include <QSizeF>
#include <QString>

class QAbstractButton;
class QLabel;

namespace corvella::ui {

// The smallest size a fitted text is set at, in points (logical pixels).
inline constexpr double kSmallestFittedSize = 8;

// Whether `text` set in `font` fits a box of `room` points: on one line, or wrapped at word
// boundaries when `wrap` is true (a word wider than the box never fits).
bool textFits(const QString& text, const QFont& font, QSizeF room, bool wrap);

struct TextFit {
    QFont font;
    bool wrap = false;
    bool fits = true;
};

// How `text` shows all of itself in `room`: `font` as it is when it fits that way (one line, or
// wrapped when `wrap` is already true); else the largest size, in half-point steps down to 8
// points, at which it fits on one line; else the largest at which it fits wrapped; else 8 points
// wrapped, with `fits` false. `dpi` turns a font sized in points into logical pixels.
TextFit fitText(const QString& text, const QFont& font, QSizeF room, bool wrap, double dpi = 96);

// The room a check box or push button leaves its title, as its style lays it out.
QSizeF titleRoom(const QAbstractButton& button);

// Fits a label's text into its contents rectangle (its font and word wrap), or a button's title
// into titleRoom(). Call after the widget has its frame and font; again after its text changes.
void fitToBox(QLabel& label);
void fitToBox(QAbstractButton& button);

}  // namespace corvella::ui
