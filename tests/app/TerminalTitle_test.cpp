/*
 * Checks the one-line readout of the monitor's values on a terminal or through a pipe, byte for
 * byte. The fixture's readings become a snapshot, the snapshot becomes title segments, and the
 * segments become either a string from terminalLine or output from a TerminalTitleWriter. Writer
 * tests hand it the slave side of a pseudo-terminal or the write end of a pipe and read the other
 * end back with drain. Settings and metrics are read anew for each line, so a test changes them
 * between calls to see the next line differ.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "app/present/TerminalTitle.h"
#include "app/shell/TerminalStatusBar.h"
#include "settings/LocalizationManager.h"
#include "support/ControllerHarness.h"

using namespace corvella;

namespace {

// Everything waiting on `fd` (non-blocking).
std::string drain(int fd) {
    // The loop ends when read returns 0 or -1, so an empty descriptor gives an empty string. On a
    // blocking descriptor whose writer is still open it would wait forever instead.
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// If openpty fails both descriptors stay -1, which is why the tests assert on master before using
// it. Only the master is made non-blocking, as it is the end that drain reads.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // Raw output: no newline translation, so the bytes read are the bytes written.
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// fds[0] is the read end and fds[1] the write end. The destructor skips -1, so a test that closes
// an end itself marks it that way.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { (void)!::pipe2(fds, O_NONBLOCK | O_CLOEXEC); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
};

class TerminalTitleTest : public ::testing::Test {
protected:
    // Declared before app, which is built from its services: members are constructed in this order
    // and destroyed in reverse, so the harness outlives the controller.
    testkit::ControllerHarness h;
    AppDelegate app{h.services()};
    void SetUp() override {
        app.metrics.thermalState = 2;  // hot: critical, red
        app.metrics.memPercent = 88;   // orange with a dot
        app.metrics.diskPercent = 40;  // neutral
        app.metrics.memoryRead = app.metrics.diskRead = true;
        app.metrics.hasBattery = true;
        app.metrics.batteryPercent = 63;
        app.metrics.batteryCharging = true;
        app.metrics.batteryTime = 65;  // green, "1h 5m"
    }
    // The title's segments of the controller's readings, as one cycle's snapshot gives them.
    std::vector<TitleSegment> segments() const {
        // A new snapshot is taken at each call, so a later change to app.metrics shows in the next
        // line without any refresh step.
        return title::segments(ReadingSnapshot::of(app.metrics), app.settings, app.palette());
    }
    std::string line(bool color) const { return terminalLine(segments(), app.palette(), color); }
};

// These are only the tail of an escape sequence, without the leading escape and bracket, so that a
// test can put "1;" for bold in front of the colour.
const std::string kRed = "38;2;255;64;64m";
const std::string kOrange = "38;2;255;148;0m";
const std::string kWhite = "38;2;255;255;255m";
const std::string kGreen = "38;2;51;199;89m";

// A label in the terminal's own colour, dimmed, and the space after it.
std::string dim(const std::string& label) { return "\x1b[2m" + label + "\x1b[0m "; }

}  // namespace

TEST(TerminalColour, ForcedColourWinsThenNoColourThenTheTerminal) {
    struct Case {
        bool tty, noColor, force, colour;
    };
    // The fourth row sets force and noColor together without a terminal and still expects colour,
    // so force outranks both. The third shows noColor winning over a real terminal.
    for (const auto& c : std::vector<Case>{{true, false, false, true},
                                           {false, false, false, false},
                                           {true, true, false, false},
                                           {false, true, true, true},
                                           {false, false, true, true}}) {
        EXPECT_EQ(terminalUsesColor(c.tty, c.noColor, c.force), c.colour) << c.tty << c.noColor << c.force;
    }
}

// A terminal cannot draw the symbols: a label says which number is which.
TEST_F(TerminalTitleTest, PlainLineLabelsEachValueAndKeepsDotsAndSeparators) {
    const std::string hot = L("thermal_hot");
    EXPECT_EQ(line(false), "\u25CF cpu " + hot + "   \u25CF mem 88%   disk 40%   bat 1h 5m");
    EXPECT_EQ(terminalLine(ReadingSnapshot::of(app.metrics), app.settings, false), line(false));

    // Each reading has its label, whatever symbol its value is drawn with.
    const std::vector<std::pair<ReadingId, std::string>> labels = {
        {ReadingId::Thermal, "cpu"}, {ReadingId::Memory, "mem"}, {ReadingId::Disk, "disk"},
        {ReadingId::Battery, "bat"}, {ReadingId::Load, "load"},  {ReadingId::Network, "net"}};
    for (const auto& [reading, label] : labels) {
        // The symbol and value are the same for all six readings, so the label can only come from
        // the reading's id.
        const TitleSegment segment{reading, "waveform.path.ecg", "7%", app.neutralText, false, false};
        EXPECT_EQ(terminalLine({segment}, app.palette(), false), label + " 7%") << label;
    }
}

// Load and network when chosen: a dash before their second reading, then their values.
TEST_F(TerminalTitleTest, ChosenRatesFollowTheFourReadings) {
    app.settings = MonitorSettings(false, true, false, false);
    app.settings.setShows(ReadingId::Load, true);
    app.settings.setShows(ReadingId::Network, true);
    EXPECT_EQ(line(false), "● mem 88%   load –   net –");
    // Load is a fraction, so 0.97 prints as 97% and earns a dot. Network takes two rates, down
    // then up, in decimal units: 2,500,000 prints as 2.5 MB/s.
    app.metrics.gauges.set(ReadingId::Load, std::vector<double>{0.97});
    app.metrics.gauges.set(ReadingId::Network, std::vector<double>{512, 2'500'000});
    EXPECT_EQ(line(false), "● mem 88%   ● load 97%   net ↓512 B/s ↑2.5 MB/s");
}

// Bold follows the font: critical values are bold, and so is every dot, as on screen.
TEST_F(TerminalTitleTest, ColouredLineUsesEachSegmentsRgbAndBoldWhenCritical) {
    const std::string hot = L("thermal_hot");
    // Memory at 88% has a bold dot but a value in normal weight, while the hot thermal value is
    // bold too. Every styled piece ends with its own reset, so the dim label takes no colour from
    // the dot before it.
    const std::string expected = "\x1b[1;" + kRed + "\u25CF \x1b[0m" + dim("cpu") + "\x1b[1;" + kRed + hot + "\x1b[0m" +
                                 "   " + "\x1b[1;" + kOrange + "\u25CF \x1b[0m" + dim("mem") + "\x1b[" + kOrange +
                                 "88%\x1b[0m" + "   " + dim("disk") + "\x1b[" + kWhite + "40%\x1b[0m" + "   " +
                                 dim("bat") + "\x1b[" + kGreen + "1h 5m\x1b[0m";
    EXPECT_EQ(line(true), expected);
}

TEST_F(TerminalTitleTest, OnATerminalTheLineIsRewrittenInPlace) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    const char* saved = std::getenv("NO_COLOR");
    ::unsetenv("NO_COLOR");
    auto writer = TerminalTitleWriter::forOutput(pty.slave, false);
    if (saved) ::setenv("NO_COLOR", saved, 1);

    app.settings = MonitorSettings(false, true, false, false);
    writer->show(segments());
    writer->show(segments());  // unchanged: nothing written
    app.metrics.memPercent = 96;
    writer->show(segments());
    writer->finish();
    writer->finish();
    // Three shows give two writes. Each starts with a carriage return and ends with an erase to
    // the end of the line, which clears what a longer earlier line would leave. The two calls to
    // finish add a single newline.
    EXPECT_EQ(drain(pty.master), "\r\x1b[1;" + kOrange + "\u25CF \x1b[0m" + dim("mem") + "\x1b[" + kOrange +
                                     "88%\x1b[0m\x1b[K" + "\r\x1b[1;" + kRed + "\u25CF \x1b[0m" + dim("mem") +
                                     "\x1b[1;" + kRed + "96%\x1b[0m\x1b[K" + "\n");
}

TEST_F(TerminalTitleTest, NoColorOnATerminalGivesPlainText) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    const char* saved = std::getenv("NO_COLOR");
    // Copied before setenv, which may invalidate the string getenv returned.
    const std::string keep = saved ? saved : "";
    ::setenv("NO_COLOR", "1", 1);
    // Both writers are made while NO_COLOR is set and used after it is restored, so the choice of
    // colour has to be made here and not at each show.
    auto plain = TerminalTitleWriter::forOutput(pty.slave, false);
    auto forced = TerminalTitleWriter::forOutput(pty.slave, true);
    saved ? ::setenv("NO_COLOR", keep.c_str(), 1) : ::unsetenv("NO_COLOR");

    app.settings = MonitorSettings(false, false, true, false);
    plain->show(segments());
    EXPECT_EQ(drain(pty.master), "\rdisk 40%\x1b[K");
    forced->show(segments());
    EXPECT_EQ(drain(pty.master), "\r" + dim("disk") + "\x1b[" + kWhite + "40%\x1b[0m\x1b[K");
}

TEST_F(TerminalTitleTest, ThroughAPipeEveryChangeIsALineOfItsOwn) {
    // Declared first so that it is destroyed last: the write end stays open for as long as the
    // writer, the bar and the controller exist.
    Pipe pipe;
    auto writer = TerminalTitleWriter::forOutput(pipe.fds[1], false);
    auto bar = std::make_shared<TerminalStatusBar>(writer);
    AppDelegate monitored(h.services(bar));
    monitored.settings = MonitorSettings(false, false, true, false);
    // Of 1000 blocks 250 are free, so the disk reads 75%. With 100 free it reads 90%, which also
    // brings the dot.
    h.host->volumes["/"] = platform::StatfsRecord{4096, 1000, 250};
    monitored.startMonitoring();
    h.dispatch->runMain();
    h.host->volumes["/"] = platform::StatfsRecord{4096, 1000, 100};
    h.dispatch->advance(300);
    writer->finish();  // not in place: nothing to end
    EXPECT_EQ(drain(pipe.fds[0]), "disk 75%\n\u25CF disk 90%\n");
}

TEST_F(TerminalTitleTest, AReaderThatHasGoneIsToldOnceAndNothingMoreIsWritten) {
    // By default SIGPIPE would end the test process at the first write to a pipe without a reader.
    // Ignored, the write fails with an error the writer can act on. The old handler is put back at
    // the end.
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    ::close(pipe.fds[0]);
    // Keeps the destructor from closing this number a second time, when it might already belong to
    // another descriptor.
    pipe.fds[0] = -1;
    TerminalTitleWriter writer(pipe.fds[1], false, false);
    int closedCalls = 0;
    writer.setOnClosed([&] { ++closedCalls; });
    // Each text differs from the one before, so no show can be skipped as unchanged. The first
    // finds the reader gone, and the other two must not call back again.
    for (const char* text : {"a", "b", "c"}) writer.show({TitleSegment{ReadingId::Memory, "", text, {}, false, false}});
    EXPECT_EQ(closedCalls, 1);
    std::signal(SIGPIPE, previous);
}

// `corvella --tty | head -1`: the line may never change again, so the reader's going is looked
// for on every show, not only when a write fails.
TEST_F(TerminalTitleTest, AReaderThatGoesWhileTheLineStaysTheSameIsNoticedAtTheNextShow) {
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    TerminalTitleWriter writer(pipe.fds[1], false, false);
    int closedCalls = 0;
    writer.setOnClosed([&] { ++closedCalls; });
    app.settings = MonitorSettings(false, false, true, false);
    writer.show(segments());
    EXPECT_EQ(drain(pipe.fds[0]), "disk 40%\n");
    // An unchanged line with the reader still there must not count as closed. This separates the
    // case from the one below, where only the reader's going differs.
    writer.show(segments());
    EXPECT_EQ(closedCalls, 0);

    ::close(pipe.fds[0]);
    pipe.fds[0] = -1;
    writer.show(segments());  // unchanged: nothing to write, yet the reader is gone
    EXPECT_EQ(closedCalls, 1);
    writer.show(segments());
    EXPECT_EQ(closedCalls, 1);
    std::signal(SIGPIPE, previous);
}
