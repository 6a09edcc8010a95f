/*
 * Turns one cycle's snapshot into the title's segments and draws them as an attributed string,
 * with the number and time formatting both steps rest on. The segments function picks each chosen
 * reading's symbol, text, colour and marks; build then draws every segment through makeSegment and
 * reserves its value's width with widestInRange. Segments stay separate from drawing, so the
 * terminal line is made from the same list. Nothing is kept between calls. The text formats are a
 * contract inside the file: widestInRange parses what formatTime and rateText write, so they must
 * change together.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <QGuiApplication>

#include "app/present/StatusTitle.h"

#include "platform/Host.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Theme.h"
#include "sampling/ReadingModel.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

constexpr double kSymbolSide = 13;
constexpr double kSymbolPointSize = 11;
constexpr double kValuePointSize = 11;
constexpr double kDotPointSize = 7;
constexpr double kValueKern = 0.15;
// The opacity of the background behind a critical value, which is filled with the value's own
// colour.
constexpr double kCriticalBackgroundAlpha = 0.12;

// Symbols are drawn at least at twice the point grid, finer on finer screens: sharp on a dense
// screen or picture, and an exact 2:1 reduction on an ordinary one.
double symbolPixelRatio() {
    // The cast gives null when there is no application or it is a plain QCoreApplication without a
    // screen; the ratio is then 2. A fractional ratio is rounded up first, so 2.5 draws at 3.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return std::max(2.0, app ? std::ceil(app->devicePixelRatio()) : 1.0);
}

// A severity's colour: red when critical, orange as a warning, else the neutral text.
const ui::Rgba& severityColor(Severity severity, const TitlePalette& palette) {
    return severity == Severity::Critical  ? palette.critRed
           : severity == Severity::Warning ? palette.warnOrange
                                           : palette.neutralText;
}

// A segment coloured and marked by its severity: a dot from a warning on, bold when critical.
TitleSegment severitySegment(ReadingId id, std::string_view symbol, std::string text, Severity severity,
                             const TitlePalette& palette) {
    const bool crit = severity == Severity::Critical;
    // The warning and critical dots differ only by the last flag, from which makeSegment takes the
    // dot's colour.
    return {id,
            std::string(symbol),
            std::move(text),
            severityColor(severity, palette),
            crit || severity == Severity::Warning,
            crit};
}

// The gauge's channels one after another, each after its mark, each written by `write`.
template <typename Write>
std::string joinedChannels(const ReadingDescriptor& gauge, Write write) {
    std::string out;
    for (std::size_t i = 0; i < gauge.channels.size(); ++i) {
        if (i > 0) out += ' ';
        // `write` gets the channel's index, not its value, so a caller that looks values up must
        // first make sure there is one for each channel.
        out += std::string(gauge.channels[i].mark) + write(i);
    }
    return out;
}

}  // namespace

TitlePalette TitlePalette::standard() {
    return TitlePalette{ui::theme::titleNeutralText(), ui::theme::titleWarnOrange, ui::theme::titleCritRed,
                        ui::theme::titleOkGreen};
}

namespace title {

int thermalState(const ReadingSnapshot& snapshot) {
    return snapshot.thermal ? snapshot.thermal->state : platform::kThermalUnknown;
}

// An unread value and a true 0 % look alike from here on; code that must tell them apart has to
// test the snapshot's own field.
double memoryPercent(const ReadingSnapshot& snapshot) { return snapshot.memory ? snapshot.memory->percent : 0; }

double diskPercent(const ReadingSnapshot& snapshot) { return snapshot.disk ? snapshot.disk->percent : 0; }

std::vector<TitleSegment> segments(const ReadingSnapshot& snapshot, const MonitorSettings& settings,
                                   const TitlePalette& palette) {
    std::vector<TitleSegment> out;
    if (settings.showCPU) {
        const ThermalInfo t = thermalInfo(thermalState(snapshot), palette);
        // The dot follows the state's level, not its severity: from level 50 a state that is not
        // critical gets an orange dot, whatever colour its text has.
        out.push_back({ReadingId::Thermal, t.symbol, thermalText(snapshot, settings, t.text), t.color,
                       t.critical || t.level >= 50, t.critical});
    }
    // A share: coloured and marked by its reading's thresholds. One not read shows as 0 %, as the
    // title has always drawn a failed reading.
    auto share = [&](ReadingId id, double percent) {
        // Only the text is rounded: symbol and severity are chosen from the percent as measured,
        // so the number shown is not what the colour was decided on.
        out.push_back(
            severitySegment(id, readingSymbol(id, percent), percentText(percent), shareSeverity(id, percent), palette));
    };
    if (settings.showMemory) share(ReadingId::Memory, memoryPercent(snapshot));
    if (settings.showDisk) share(ReadingId::Disk, diskPercent(snapshot));
    // Without a battery reading the segment is left out altogether, unlike memory and disk, which
    // fall back to 0.
    if (settings.showBattery && snapshot.battery) {
        const BatteryValue& b = *snapshot.battery;
        const bool crit = batteryIsCritical(b);
        // Critical is tested before charging, so red wins over green.
        const ui::Rgba& color = crit ? palette.critRed : b.charging ? palette.okGreen : palette.neutralText;
        const std::string_view symbol = readingSymbol(ReadingId::Battery, static_cast<double>(b.percent), b.charging);
        out.push_back({ReadingId::Battery, std::string(symbol), formatBatteryMenuBar(b), color, crit, crit});
    }
    // The gauges, in table order: before their second reading they say so with a dash, never a 0.
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (!isGauge(d) || !settings.shows(d.id)) continue;
        const std::vector<double>* values = snapshot.gauges.find(d.id);
        // Without values the severity is Normal, so the dash appears in the neutral colour with no
        // dot.
        const Severity severity = values ? gaugeSeverity(d, *values) : Severity::Normal;
        out.push_back(severitySegment(d.id, d.symbol, gaugeText(d, values), severity, palette));
    }
    return out;
}

std::string widestInRange(const TitleSegment& segment) {
    const std::string& text = segment.text;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (segment.reading == ReadingId::Battery) {
        // formatTime's hours: "3h" or "3h 5m"; minutes alone keep their digits' count.
        std::size_t hours = 0;
        while (hours < text.size() && isDigit(text[hours])) ++hours;
        // A text such as "45m" or "100%" has no 'h' after its digits and gets no reserved width.
        // "3h 5m" has one hour digit and gives "3h 00m"; "12h" gives "12h 00m".
        if (hours == 0 || hours >= text.size() || text[hours] != 'h') return {};
        return text.substr(0, hours) + "h 00m";
    }
    // Every rate ("850 B/s", "1.5 kB/s", "↓120 kB/s ↑30 kB/s"): its number as three digits.
    std::string widest;
    bool changed = false;
    for (std::size_t i = 0; i < text.size();) {
        // Copying byte by byte keeps the arrows whole, since no byte of a multi-byte UTF-8
        // character is an ASCII digit.
        if (!isDigit(text[i])) {
            widest += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.')) ++end;
        // Looks past one space and any prefix letters to see whether the number belongs to a rate.
        // `unit` is at most the text's length, where the comparison below simply fails to match.
        std::size_t unit = end < text.size() && text[end] == ' ' ? end + 1 : end;
        while (unit < text.size() && std::string_view("kMGT").find(text[unit]) != std::string_view::npos) ++unit;
        if (text.compare(unit, 3, "B/s") == 0 && end > i) {
            widest += "000";
            changed = true;
        } else {
            // A number that is not a rate is copied as it is: "75%" or "1.5 GB" leaves `changed`
            // false, and the result is empty.
            widest.append(text, i, end - i);
        }
        // Continues after the number, not after the unit, so the space and unit are copied by the
        // next passes: "↓1.5 kB/s ↑30 kB/s" becomes "↓000 kB/s ↑000 kB/s".
        i = end;
    }
    return changed ? widest : std::string();
}

ui::AttributedString build(const std::vector<TitleSegment>& segments, const TitlePalette& palette) {
    ui::AttributedRun separator;
    separator.text = "   ";
    separator.font = ui::FontSpec{ui::FontFamily::System, 11, ui::FontWeight::Regular};
    separator.foreground = ui::namedColor(ui::NamedColor::QuaternaryLabel);

    ui::AttributedString out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out.append(separator);
        const TitleSegment& s = segments[i];
        ui::AttributedString segment = makeSegment(palette, s.symbol, s.text, s.color, s.showDot, s.critical);
        // Relies on makeSegment appending the value last; a run added after it would receive the
        // reserved width instead.
        segment.runs.back().widthOf = widestInRange(s);
        out.append(segment);
    }
    return out;
}

ui::AttributedString build(const ReadingSnapshot& snapshot, const MonitorSettings& settings,
                           const TitlePalette& palette) {
    return build(segments(snapshot, settings, palette), palette);
}

ui::AttributedString makeSegment(const TitlePalette& palette, const std::string& symbol, const std::string& text,
                                 const ui::Rgba& color, bool showDot, bool isCrit) {
    ui::AttributedString s;
    if (showDot) {
        ui::AttributedRun dot;
        dot.text = "\u25CF ";
        dot.font = ui::FontSpec{ui::FontFamily::System, kDotPointSize, ui::FontWeight::Bold};
        // The dot takes its colour from the palette rather than from `color`, so a value in
        // neutral text can still carry an orange dot.
        dot.foreground = isCrit ? palette.critRed : palette.warnOrange;
        dot.baselineOffset = 1;
        s.append(std::move(dot));
    }

    ui::Attachment attachment;
    attachment.symbolName = symbol;
    // An unknown symbol gives a null image, but the attachment is still added with its full size.
    attachment.image = symbolImage(symbol, color);
    attachment.x = 0;
    attachment.y = -2;
    attachment.width = kSymbolSide;
    attachment.height = kSymbolSide;
    ui::AttributedRun symbolRun;
    symbolRun.attachment = std::move(attachment);
    s.append(std::move(symbolRun));

    ui::AttributedRun space;
    space.text = " ";
    s.append(std::move(space));

    ui::AttributedRun value;
    value.text = text;
    value.font = ui::FontSpec{ui::FontFamily::Monospaced, kValuePointSize,
                              isCrit ? ui::FontWeight::Bold : ui::FontWeight::Semibold};
    value.foreground = color;
    value.kern = kValueKern;
    // Digits of equal width keep "11%" as wide as "88%", and let the zeros from widestInRange
    // stand for any digits.
    value.tabularDigits = true;
    if (isCrit) value.background = color.withAlpha(kCriticalBackgroundAlpha);
    s.append(std::move(value));
    return s;
}

QImage symbolImage(const std::string& name, const ui::Rgba& color) {
    const double dpr = symbolPixelRatio();
    // The same ratio goes to the drawing and the tinting, so both work on one pixel scale.
    const QImage symbol = ui::symbol(name, kSymbolPointSize, ui::FontWeight::Medium, ui::SymbolScale::Medium, dpr);
    if (symbol.isNull()) return {};
    return ui::tintedSymbol(symbol, color, QSizeF(kSymbolSide, kSymbolSide), dpr);
}

std::string degreesText(double celsius) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f \u00B0C", celsius);
    return buf;
}

std::string thermalText(const ReadingSnapshot& snapshot, const MonitorSettings& settings, const std::string& word) {
    // The thermal reading is tested before its degrees, as either can be absent; in both cases the
    // word stands alone.
    if (!settings.showDegrees || !snapshot.thermal || !snapshot.thermal->celsius) return word;
    return word + " " + degreesText(*snapshot.thermal->celsius);
}

// Expects 0–100, not a share of 0–1: 0.42 would be written "0%". valueText converts shares first.
std::string percentText(double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f%%", percent);
    return buf;
}

namespace {

// A count of bytes in decimal units, `units` from bytes up: three figures at most, the unit chosen
// after rounding, so 999.7 kB is written "1.0 MB", never "1000 kB".
template <std::size_t N>
std::string decimalText(double bytes, const char* const (&units)[N]) {
    // NaN, infinite and negative counts become 0, so they are written "0 B/s" or "0 B".
    double v = std::isfinite(bytes) && bytes > 0 ? bytes : 0;
    std::size_t unit = 0;
    // From 999.5 a whole number would be printed as 1000, so the value moves up a unit: 999700
    // becomes 999.7, then 0.9997, written "1.0" with the third unit. The last unit has nothing
    // above it and may show more than three figures.
    while (v >= 999.5 && unit + 1 < N) {
        v /= 1000;
        ++unit;
    }
    char buf[48];
    // One decimal only below 9.95, because 9.96 would print as "10.0"; it is written "10" instead.
    // Plain bytes get no decimal.
    if (unit > 0 && v < 9.95) {
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[unit]);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f %s", v, units[unit]);
    }
    return buf;
}

}  // namespace

std::string rateText(double bytesPerSecond) {
    // widestInRange recognises these units by the prefixes k, M, G and T before "B/s"; a further
    // prefix has to be added there too.
    static constexpr const char* kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    return decimalText(bytesPerSecond, kUnits);
}

std::string sizeText(double bytes) {
    static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    return decimalText(bytes, kUnits);
}

std::string valueText(ReadingUnit unit, double value) {
    switch (unit) {
        // A share of 0.42 is scaled to 42 first, while the default case takes a value that is
        // already a percent.
        case ReadingUnit::Share: return percentText(sharePercent(value));
        case ReadingUnit::BytesPerSecond: return rateText(value);
        case ReadingUnit::Bytes: return sizeText(value);
        default: return percentText(value);
    }
}

std::string gaugeText(const ReadingDescriptor& gauge, const std::vector<double>* values) {
    // Fewer values than channels count as not read, which also keeps the indexing below in range;
    // extra values are ignored.
    if (!values || values->size() < gauge.channels.size()) return kNotReadText;
    return joinedChannels(gauge, [&](std::size_t i) { return valueText(gauge.unit, (*values)[i]); });
}

std::string widestGaugeText(const ReadingDescriptor& gauge) {
    // The widest value of each unit: a whole percent, and a rate or a size just below the next unit.
    const char* widest = gauge.unit == ReadingUnit::BytesPerSecond ? "999 kB/s"
                         : gauge.unit == ReadingUnit::Bytes        ? "999 MB"
                                                                   : "100%";
    return joinedChannels(gauge, [&](std::size_t) { return std::string(widest); });
}

std::string thermalWordKey(int thermalState) { return std::string(thermalLook(thermalState).wordKey); }

ThermalInfo thermalInfo(int thermalState, const TitlePalette& palette) {
    const ThermalStateLook& look = thermalLook(thermalState);
    // The word is translated at the moment of the call, so a stored ThermalInfo keeps that
    // language after a change.
    return {L(look.wordKey), look.level, severityColor(look.severity, palette), look.severity == Severity::Critical,
            std::string(look.symbol)};
}

bool batteryIsCritical(const BatteryValue& battery) { return chargeIsCritical(battery.percent, battery.charging); }

// True only for the critical severity; a warning gives false although the title colours it orange.
bool colorForMem(double percent) { return shareSeverity(ReadingId::Memory, percent) == Severity::Critical; }

bool colorForDisk(double percent) { return shareSeverity(ReadingId::Disk, percent) == Severity::Critical; }

std::string formatBatteryMenuBar(const BatteryValue& battery) {
    // The order decides what is shown: full wins over the charge, and a charge above 99 over the
    // time. With 14 % and 100 minutes the text is "1h 40m"; with no estimate, or one of 0, it is
    // "14%".
    if (battery.fullyCharged) return "100%";
    if (battery.percent > 99) return "100%";
    if (battery.minutes && *battery.minutes > 0) return formatTime(*battery.minutes);
    return std::to_string(battery.percent) + "%";
}

}  // namespace title

std::string formatTime(std::int64_t minutes) {
    // Callers pass a positive count; anything else reads as no time left rather than a negative text.
    if (minutes < 1) return "0m";
    if (minutes < 60) return std::to_string(minutes) + "m";
    // 185 minutes give 3 and 5, written "3h 5m" without padding; 120 leave no rest and give "2h".
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (rest == 0) return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string(rest) + "m";
}

}  // namespace corvella
