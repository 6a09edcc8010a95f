#pragma once
// A styled line of text: runs of text or symbol attachment, each with its own attributes. One
// title feeds the status strip, the tray tooltip and the terminal; each of them draws the runs its
// own way (the terminal, which cannot draw symbols, goes by an attachment's symbol name).
#include <optional>
#include <string>
#include <vector>

#include <QImage>

namespace corvella::ui {

// Calibrated RGBA fractions, mapped straight to sRGB.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    Rgba withAlpha(double alpha) const { return Rgba{r, g, b, alpha}; }
    bool operator==(const Rgba&) const = default;
};

enum class FontFamily { System, Monospaced };
enum class FontWeight { Regular, Medium, Semibold, Bold };

struct FontSpec {
    FontFamily family = FontFamily::System;
    double pointSize = 13;
    FontWeight weight = FontWeight::Regular;
    bool operator==(const FontSpec&) const = default;
};

// An inline image and its bounds in points, relative to the baseline (y grows upward).
struct Attachment {
    std::string symbolName;  // what the image shows, for text-only renderings
    QImage image;
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Attachment&) const = default;
};

struct AttributedRun {
    std::string text;  // UTF-8; empty for an attachment run
    std::optional<Attachment> attachment;
    std::optional<FontSpec> font;  // absent: the default font of whatever shows it
    std::optional<Rgba> foreground;
    std::optional<Rgba> background;
    double baselineOffset = 0;
    double kern = 0;
    // Digits as tabular figures: each takes the advance of the font's widest digit, so a number
    // keeps its width whatever its digits.
    bool tabularDigits = false;
    // A text the run is at least as wide as, in its own font (the widest value of the range the
    // shown one is in); the run's text starts where the width does. Empty: its own width.
    std::string widthOf;
    bool operator==(const AttributedRun&) const = default;
};

struct AttributedString {
    std::vector<AttributedRun> runs;

    void append(const AttributedString& other) { runs.insert(runs.end(), other.runs.begin(), other.runs.end()); }
    void append(AttributedRun run) { runs.push_back(std::move(run)); }
    bool empty() const { return runs.empty(); }
    bool operator==(const AttributedString&) const = default;
    // The text as a line without images, for places that show only text: attachments left out
    // together with the one space that sets each apart from what follows it.
    std::string textOnly() const {
        std::string s;
        bool afterAttachment = false;
        for (const auto& r : runs) {
            if (r.attachment) {
                afterAttachment = true;
                continue;
            }
            s += afterAttachment && r.text == " " ? std::string() : r.text;
            afterAttachment = false;
        }
        return s;
    }
};

}  // namespace corvella::ui
