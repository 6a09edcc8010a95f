#include "app/present/TerminalTitle.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace corvella {

namespace {

int channel(double fraction) { return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255)); }

std::string coloured(const std::string& text, const ui::Rgba& c, bool bold) {
    std::string out = "\x1b[";
    if (bold) out += "1;";
    out += "38;2;" + std::to_string(channel(c.r)) + ";" + std::to_string(channel(c.g)) + ";" +
           std::to_string(channel(c.b)) + "m";
    out += text;
    out += "\x1b[0m";
    return out;
}

}  // namespace

bool terminalUsesColor(bool outputIsTerminal, bool noColorSet, bool forceColor) {
    if (forceColor) return true;
    if (noColorSet) return false;
    return outputIsTerminal;
}

bool terminalUsesColor(int fd, bool forceColor) {
    const char* noColor = std::getenv("NO_COLOR");
    return terminalUsesColor(::isatty(fd) == 1, noColor && *noColor, forceColor);
}

std::string terminalLine(const std::vector<TitleSegment>& segments, const TitlePalette& palette, bool color) {
    static constexpr const char* kDot = "\u25CF ";
    std::string line;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const TitleSegment& s = segments[i];
        if (i > 0) line += "   ";
        if (s.showDot) line += color ? coloured(kDot, s.critical ? palette.critRed : palette.warnOrange, true) : kDot;
        // A terminal cannot draw the symbol: the reading's short label stands in its place, dim so
        // the value keeps the eye.
        const std::string label(descriptor(s.reading).terminalLabel);
        line += color ? "\x1b[2m" + label + "\x1b[0m" : label;
        line += " ";
        line += color ? coloured(s.text, s.color, s.critical) : s.text;
    }
    return line;
}

std::string terminalLine(const ReadingSnapshot& snapshot, const MonitorSettings& settings, bool color) {
    const TitlePalette palette = TitlePalette::standard();
    return terminalLine(title::segments(snapshot, settings, palette), palette, color);
}

TerminalTitleWriter::TerminalTitleWriter(int fd, bool inPlace, bool color, TitlePalette palette)
    : fd_(fd), inPlace_(inPlace), color_(color), palette_(palette) {}

std::shared_ptr<TerminalTitleWriter> TerminalTitleWriter::forOutput(int fd, bool forceColor) {
    return std::make_shared<TerminalTitleWriter>(fd, ::isatty(fd) == 1, terminalUsesColor(fd, forceColor));
}

TerminalTitleWriter::~TerminalTitleWriter() = default;

void TerminalTitleWriter::show(const std::vector<TitleSegment>& segments) {
    // A reader that went away while the line stayed the same is noticed here, once a cycle:
    // writing would tell only when the line changes, which may be never.
    if (readerGone()) return;
    std::string line = terminalLine(segments, palette_, color_);
    if (shown_ && line == last_) return;
    if (inPlace_) {
        write("\r" + line + "\x1b[K");
    } else {
        write(line + "\n");
    }
    last_ = std::move(line);
    shown_ = true;
    finished_ = false;
}

void TerminalTitleWriter::finish() {
    if (!inPlace_ || !shown_ || finished_) return;
    write("\n");
    finished_ = true;
}

bool TerminalTitleWriter::readerGone() {
    if (closed_) return true;
    // The write end of a pipe whose reader closed polls POLLERR; a terminal that hung up, POLLHUP.
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0) markClosed();
    return closed_;
}

void TerminalTitleWriter::markClosed() {
    if (closed_) return;
    closed_ = true;
    if (onClosed_) onClosed_();
}

void TerminalTitleWriter::write(const std::string& bytes) {
    // A full disk loses the line and the program goes on; a reader that has gone away ends it.
    if (closed_) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) {
            markClosed();
            return;
        }
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace corvella
