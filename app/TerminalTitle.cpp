#include "app/TerminalTitle.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace corvella {

namespace {

int channel(double fraction) {
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255));
}

bool visible(const std::string& text) { return text.find_first_not_of(' ') != std::string::npos; }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string terminalLabel(const std::string& symbolName) {
    if (startsWith(symbolName, "thermometer")) return "cpu";
    if (symbolName == "memorychip") return "mem";
    if (symbolName == "internaldrive") return "disk";
    if (startsWith(symbolName, "battery")) return "bat";
    return {};
}

namespace {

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

std::string terminalLine(const ui::AttributedString& title, bool color) {
    std::string line;
    bool afterAttachment = false;
    for (const auto& run : title.runs) {
        if (run.attachment) {
            // A terminal cannot draw the symbol: a short label stands in its place, dim so the
            // value keeps the eye; a symbol without one goes with its space.
            const std::string label = terminalLabel(run.attachment->symbolName);
            afterAttachment = label.empty();
            line += color && !label.empty() ? "\x1b[2m" + label + "\x1b[0m" : label;
            continue;
        }
        const bool spacer = afterAttachment && run.text == " ";
        afterAttachment = false;
        if (spacer) continue;
        if (!color || !run.foreground || !visible(run.text)) {
            line += run.text;
            continue;
        }
        const ui::Rgba& c = *run.foreground;
        const bool bold = run.font && run.font->weight == ui::FontWeight::Bold;
        line += "\x1b[";
        if (bold) line += "1;";
        line += "38;2;" + std::to_string(channel(c.r)) + ";" + std::to_string(channel(c.g)) + ";" +
                std::to_string(channel(c.b)) + "m";
        line += run.text;
        line += "\x1b[0m";
    }
    return line;
}

TerminalTitleWriter::TerminalTitleWriter(int fd, bool inPlace, bool color) : fd_(fd), inPlace_(inPlace), color_(color) {}

std::shared_ptr<TerminalTitleWriter> TerminalTitleWriter::forOutput(int fd, bool forceColor) {
    return std::make_shared<TerminalTitleWriter>(fd, ::isatty(fd) == 1, terminalUsesColor(fd, forceColor));
}

TerminalTitleWriter::~TerminalTitleWriter() = default;

void TerminalTitleWriter::show(const ui::AttributedString& title) {
    // A reader that went away while the line stayed the same is noticed here, once a cycle:
    // writing would tell only when the line changes, which may be never.
    if (readerGone()) return;
    std::string line = terminalLine(title, color_);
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
