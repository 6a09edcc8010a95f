/*
 * Feeds text to the parsers for procfs lines and desktop entries, and checks what they take and
 * what they refuse with std::nullopt. The parsers work on text and not on paths, so captured files
 * and handwritten lines go through the same calls. A parsed desktop entry is then handed to the
 * helpers that decide its visibility, its name in a locale and the program it starts.
 */
#include <gtest/gtest.h>

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/Files.h"
#include "platform/linux/ProcPidStat.h"

using namespace corvella::platform;

namespace {

// A fixture that cannot be read becomes an empty text, which the parsers refuse, so the test using
// it fails on its expectations.
std::string fixture(const std::string& name) {
    return readTextFile(std::string(CORVELLA_FIXTURES) + "/workspace/" + name).value_or("");
}

TEST(ParsePidStat, ReadsACapturedLine) {
    const auto stat = parsePidStat(fixture("stat-cat"));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "cat");
    EXPECT_EQ(stat->ppid, 13708);
    EXPECT_EQ(stat->startTime, 140260u);
}

// A process may put spaces, parentheses and newlines in its own name, so the fields can only be
// counted after the last closing parenthesis. In "7 () x (y) S 1 ..." the name runs from the first
// "(" to the last ")", giving ") x (y"; the state is then field 3, the parent field 4 and the
// start time, 333, field 22.
TEST(ParsePidStat, CountsFieldsFromTheLastParenthesis) {
    struct Case {
        const char* line;
        std::optional<std::string> comm;  // nullopt: rejected
        std::uint64_t startTime = 0;
    };
    const Case cases[] = {
        {"7 (Web Content) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 0 0", "Web Content", 333},
        {"7 () x (y) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 0 0", ") x (y", 333},
        {"7 (a\nb) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333", "a\nb", 333},  // no trailing newline
        {"7 (cut) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0", std::nullopt},      // ends before field 22
        {"7 (bad) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 33x", std::nullopt},
        {"7 (neg) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 -33", std::nullopt},
        {"7 (ppid) S x 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333", std::nullopt},
        {"no parentheses at all", std::nullopt},
        {"7 )( S 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto stat = parsePidStat(c.line);
        ASSERT_EQ(stat.has_value(), c.comm.has_value());
        if (!stat) continue;
        EXPECT_EQ(stat->comm, *c.comm);
        // The accepted rows all carry 1 as their parent, so the table has no column for it.
        EXPECT_EQ(stat->ppid, 1);
        EXPECT_EQ(stat->startTime, c.startTime);
    }
}

TEST(ParseTaskStat, TakesTimesStartAndResidentSizeCountedFromTheLastParenthesis) {
    struct Case {
        std::string line;
        std::optional<TaskStat> stat;  // nullopt: rejected
    };
    // The expected values are fields 14, 15, 22 and 24: user time, system time, start time and
    // resident size, the last still in pages as the kernel writes it. In the handwritten row these
    // are 11, 22, 333 and 9, and 4096 in field 23 is skipped. One bad figure among them refuses
    // the whole line.
    const Case cases[] = {
        {readTextFile(std::string(CORVELLA_FIXTURES) + "/proc-tasks/100/stat").value_or(""),
         TaskStat{250, 125, 49997, 386}},
        {fixture("stat-cat"), TaskStat{0, 0, 140260, 393}},
        {"7 (a) b (c) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 4096 9\n", TaskStat{11, 22, 333, 9}},
        {"7 (x) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 4096", std::nullopt},  // ends before rss
        {"7 (x) S 1 7 7 0 -1 0 0 0 0 0 1x 22 0 0 20 0 1 0 333 4096 9", std::nullopt},
        {"7 (x) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 4096 -9", std::nullopt},
        {"no parenthesis 1 2 3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseTaskStat(c.line), c.stat);
    }
}

TEST(ParseLoadavgTasks, TakesTheExistingTasksAndTheLastPid) {
    struct Case {
        const char* line;
        std::optional<TaskCounts> tasks;  // nullopt: rejected
    };
    // Of the pair "1/80" only the 80 after the slash is returned, yet "/80" is refused, so the
    // number before the slash has to be there.
    const Case cases[] = {
        {"0.20 0.18 0.12 1/80 11206\n", TaskCounts{80, 11206}},
        {"12.05 3.40 1.00 17/4096 4194303", TaskCounts{4096, 4194303}},
        {"0.20 0.18 0.12 1/80", std::nullopt},      // no last pid
        {"0.20 0.18 0.12 80 11206", std::nullopt},  // no runnable/existing pair
        {"0.20 0.18 0.12 1/x 11206", std::nullopt},
        {"0.20 0.18 0.12 1/80 -5", std::nullopt},
        {"0.20 0.18 0.12 /80 11206", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseLoadavgTasks(c.line), c.tasks);
    }
}

// The Uid line holds the real, effective, saved and filesystem ids in that order, and the first is
// taken. A text with only a Gid line yields nothing, not a wrong id.
TEST(ParseStatusUid, TakesTheRealUid) {
    EXPECT_EQ(parseStatusUid(fixture("status-init")), 0u);
    EXPECT_EQ(parseStatusUid("Name:\tx\nUid:\t1000\t0\t0\t0"), 1000u);  // real, not effective
    EXPECT_EQ(parseStatusUid("Name:\tx\nGid:\t5\t5\t5\t5\n"), std::nullopt);
    EXPECT_EQ(parseStatusUid("Uid:\tabc\n"), std::nullopt);
    EXPECT_EQ(parseStatusUid(""), std::nullopt);
}

TEST(DesktopEntry, ReadsACapturedEntry) {
    const auto entry = parseDesktopEntry(fixture("vim.desktop"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(isVisibleApplication(*entry));
    EXPECT_EQ(entry->icon, "gvim");
    EXPECT_EQ(execProgram(*entry), "vim");
    EXPECT_EQ(localizedName(*entry, "zh_CN.UTF-8"), "Vim");
    EXPECT_EQ(localizedName(*entry, "pt_BR"), "Vim");
}

TEST(DesktopEntry, ReadsOnlyItsOwnGroupAndUndoesEscapes) {
    // The groups before and after [Desktop Entry] also have a Name, which must not leak in. The
    // header ending in \r, the spaces around "=" and the line without "=" must not make the parse
    // fail.
    const auto entry =
        parseDesktopEntry("# comment\n[Desktop Action new]\nName=Not me\nExec=nope\n"
                          "[Desktop Entry]\r\nType = Application\nName=Tab\\tand\\sspace\\\\\nExec=prog\nbroken line\n"
                          "Name[pt]=Nome\n[Other]\nName=Later group");
    ASSERT_TRUE(entry);
    // In the file the value reads Tab\tand\sspace\\, where \t becomes a tab, \s a space and the
    // double backslash a single one.
    EXPECT_EQ(entry->name, "Tab\tand space\\");
    EXPECT_EQ(entry->exec, "prog");
    EXPECT_EQ(localizedName(*entry, "pt"), "Nome");
    EXPECT_FALSE(parseDesktopEntry("[Desktop Action x]\nName=a\n"));
    EXPECT_FALSE(parseDesktopEntry(""));
}

// Names must be UTF-8; a file that breaks the rule yields U+FFFD in place of its bad bytes, so
// nothing downstream (the dashboard, `--once --json`) ever carries them.
TEST(DesktopEntry, NamesWithBadBytesBecomeValidText) {
    // \xe9 and \xc3 each start a longer sequence that the next character breaks off. Each gives
    // one U+FFFD and leaves the following space or line end in place, while \xff\xfe gives two.
    const auto entry = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=Caf\xe9 \xff\xfe\nName[de]=K\xc3\n"
                                         "Name[pt]=Caf\xc3\xa9\nExec=cafe\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Caf\uFFFD \uFFFD\uFFFD");
    EXPECT_EQ(localizedName(*entry, "de"), "K\uFFFD");
    EXPECT_EQ(localizedName(*entry, "pt"), "Caf\u00e9");  // good text is left alone
}

TEST(DesktopEntry, VisibilityNeedsAnApplicationWithAProgram) {
    // Each refused row differs from the accepted first one in a single key. An entry without Exec
    // still parses and is merely not visible, which is why the results can be dereferenced
    // directly.
    const std::string base = "[Desktop Entry]\nName=A\n";
    EXPECT_TRUE(isVisibleApplication(*parseDesktopEntry(base + "Type=Application\nExec=a")));
    EXPECT_FALSE(isVisibleApplication(*parseDesktopEntry(base + "Type=Link\nExec=a")));
    EXPECT_FALSE(isVisibleApplication(*parseDesktopEntry(base + "Type=Application")));
    EXPECT_FALSE(isVisibleApplication(*parseDesktopEntry(base + "Type=Application\nExec=a\nNoDisplay=true")));
    EXPECT_FALSE(isVisibleApplication(*parseDesktopEntry(base + "Type=Application\nExec=a\nHidden=true")));
    EXPECT_TRUE(isVisibleApplication(*parseDesktopEntry(base + "Type=Application\nExec=a\nNoDisplay=false")));
}

TEST(DesktopEntry, NamesFollowTheLocaleMatchingOrder) {
    const auto entry =
        parseDesktopEntry("[Desktop Entry]\nName=Plain\nName[sr]=Sr\nName[sr@latin]=SrLatin\nName[sr_RS]=SrRS\n"
                          "Name[sr_RS@latin]=SrRSLatin\nName[zh_TW]=Trad\nName[zh_CN]=Simp\nName[de]=\n");
    ASSERT_TRUE(entry);
    // The encoding is ignored, so sr_RS.UTF-8@latin finds Name[sr_RS@latin]. With no entry for
    // sr_ME, sr_ME@latin falls back to sr@latin and sr_ME to sr. The empty Name[de] counts as
    // absent and gives the plain name.
    const std::pair<std::string, std::string> cases[] = {
        {"sr_RS.UTF-8@latin", "SrRSLatin"},
        {"sr_ME@latin", "SrLatin"},
        {"sr_RS", "SrRS"},
        {"sr_ME", "Sr"},
        {"sr", "Sr"},
        {"fr_FR", "Plain"},
        {"de", "Plain"},
        {"", "Plain"},
        {desktopLocaleFor("zh-Hant"), "Trad"},
        {desktopLocaleFor("zh-Hans"), "Simp"},
    };
    for (const auto& [locale, name] : cases) EXPECT_EQ(localizedName(*entry, locale), name) << locale;
    EXPECT_EQ(desktopLocaleFor("pt"), "pt");
    EXPECT_EQ(desktopLocaleFor("pt-BR"), "pt_BR");
}

TEST(DesktopEntry, ExecSplitsByTheQuotingRules) {
    struct Case {
        const char* exec;
        std::optional<std::vector<std::string>> args;
    };
    // Raw strings show the backslashes as they stand in the value. Inside double quotes a
    // backslash before a quote, $, backslash or backtick is dropped. Two spaces between arguments
    // add no empty one. An open quote refuses the line, while an empty line is a valid list of no
    // arguments.
    const Case cases[] = {
        {"vim %F", std::vector<std::string>{"vim", "%F"}},
        {R"("/opt/My App/run" --x  %u)", std::vector<std::string>{"/opt/My App/run", "--x", "%u"}},
        {R"(sh "a \"b\" \$c \\d \`e")", std::vector<std::string>{"sh", "a \"b\" $c \\d `e"}},
        {R"("unterminated)", std::nullopt},
        {"", std::vector<std::string>{}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitExec(c.exec), c.args) << c.exec;

    // The program is the first word left after a leading env, with or without its path, and the
    // NAME=value words behind it. "env A=1" leaves no word, and a field code such as %u is not a
    // program.
    auto program = [](const std::string& exec) {
        return execProgram(*parseDesktopEntry("[Desktop Entry]\nExec=" + exec));
    };
    EXPECT_EQ(program("env GDK_BACKEND=x11 LANG=C browse --new %u"), "browse");
    EXPECT_EQ(program("/usr/bin/env A=1 /opt/b"), "/opt/b");
    EXPECT_EQ(program("env A=1"), std::nullopt);
    EXPECT_EQ(program("%u"), std::nullopt);
    EXPECT_EQ(program("\"open"), std::nullopt);
}

}  // namespace
