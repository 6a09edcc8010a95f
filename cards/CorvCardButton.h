#pragma once
// The push button every card hosts: a borderless button whose backing layer is painted with a
// background, an optional border and rounded corners, and whose title takes the content tint.
// The keyboard reaches it with Tab and the arrows (the dashboard moves the focus), never a click;
// Space and Return press it, and the focused button wears a ring. Main thread only.
#include <string>

#include <QPushButton>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Canvas.h"

namespace corvella {

struct CardButtonStyle {
    ui::Rgba background{0, 0, 0, 0};
    ui::Rgba borderColor{0, 0, 0, 0};
    double borderWidth = 0;
    double cornerRadius = 0;
    ui::Rgba contentTint{1, 1, 1, 1};
    ui::FontSpec font;
    // A symbol drawn in the content tint instead of the title, filling a square of the font's
    // size at its weight, centred in the button; empty: the title.
    std::string symbol;
};

class CorvCardButton : public QPushButton {
public:
    // `frame` is the button's y-down geometry inside its card.
    CorvCardButton(const std::string& title, const QRect& frame, const CardButtonStyle& style, QWidget* card);

    void setTitle(const std::string& title);
    std::string title() const { return title_; }
    // The focus ring: this wide, in emerald at this opacity, just inside the button's outline.
    static constexpr double kFocusRingWidth = 2;
    static constexpr double kFocusRingAlpha = 0.9;

    // The layer's colours and border and the title's colour; the font stays.
    void setLayerStyle(const ui::Rgba& background, const ui::Rgba& borderColor, double borderWidth);
    void setContentTintColor(const ui::Rgba& tint);
    const CardButtonStyle& style() const { return style_; }

    // What a screen reader calls the button, in the interface language: the text of `key` with its
    // "%@" replaced by `value`. Looked up when asked, so a change of language reaches it.
    void setSpokenName(std::string key, std::string value = {});
    // The spoken name; the title when none was set.
    std::string spokenName() const;

    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::string title_;
    CardButtonStyle style_;
    int tag_ = 0;
    std::string spokenKey_;
    std::string spokenValue_;
    ui::CachedLayer layer_;  // the background and border as last drawn
};

}  // namespace corvella
