#pragma once
// The status title in a terminal: the title's segments, their dots and separators as one line of
// text, each in its colour as a 24-bit escape and bold where the title draws it bold. Built from
// the segments the title is drawn from, never read back from a drawn title.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/present/StatusTitle.h"
#include "sampling/ReadingModel.h"
#include "settings/MonitorSettings.h"

namespace corvella {

// Whether the line is coloured: `--color` forces colour; otherwise NO_COLOR (set and not empty,
// as no-color.org asks) or an output that is not a terminal gives plain text.
bool terminalUsesColor(bool outputIsTerminal, bool noColorSet, bool forceColor);

// The same decision for a file descriptor, from isatty(fd) and the environment.
bool terminalUsesColor(int fd, bool forceColor);

// The title's segments as one line, without a newline: each segment's dot, its reading's label
// (dim, SGR 2, with colour), a space and its value, three spaces between segments. With colour,
// the dot and the value get the RGB of their colour (alpha left out) and SGR 1 where the title
// draws them bold (every dot; a critical value), then a reset.
std::string terminalLine(const std::vector<TitleSegment>& segments, const TitlePalette& palette, bool color);
// The line of one cycle's readings as the title shows them with `settings`, in the standard palette.
std::string terminalLine(const ReadingSnapshot& snapshot, const MonitorSettings& settings, bool color);

// Writes titles to a terminal or a pipe. Main thread only.
class TerminalTitleWriter {
public:
    // `fd` is not owned. `inPlace` rewrites one line (carriage return, erase to its end) as on a
    // terminal; otherwise every changed title is a line of its own.
    TerminalTitleWriter(int fd, bool inPlace, bool color, TitlePalette palette = TitlePalette::standard());
    // The writer for `fd` as the program uses it: in place and coloured on a terminal, plain lines
    // on anything else; `forceColor` as for `terminalUsesColor`.
    static std::shared_ptr<TerminalTitleWriter> forOutput(int fd, bool forceColor);
    ~TerminalTitleWriter();
    TerminalTitleWriter(const TerminalTitleWriter&) = delete;
    TerminalTitleWriter& operator=(const TerminalTitleWriter&) = delete;

    // Shows the title's segments; a title whose line did not change writes nothing. Each call also looks
    // whether the reader has gone, so a caller that shows every cycle learns of it within one.
    void show(const std::vector<TitleSegment>& segments);
    // Ends a line rewritten in place with a newline, so the shell prompt starts below it. Called
    // again, or when nothing was shown, it writes nothing.
    void finish();
    // Called once when the reader has gone (the pipe closed), so the program can end the normal
    // way instead of writing into nothing. Needs SIGPIPE ignored, or the signal ends it first.
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }

private:
    void write(const std::string& bytes);
    // True once the reader has gone (polled without waiting); tells `onClosed_` the first time.
    bool readerGone();
    void markClosed();

    int fd_;
    bool inPlace_;
    bool color_;
    TitlePalette palette_;
    bool shown_ = false;
    bool finished_ = false;
    std::string last_;
    std::function<void()> onClosed_;
    bool closed_ = false;
};

}  // namespace corvella
