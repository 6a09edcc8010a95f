// The built program meeting a named pipe where it expects one of its files, with nobody at the
// pipe's other end: it neither hangs at the start nor at the end, and it says which file is not
// a file. SIGTERM ends a running program within a second.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

#include "support/EventLoopWait.h"

using namespace corvella;

namespace {

const QString kFixtures = CORVELLA_FIXTURES;
const QStringList kTerminal = {"--tty", "--procfs", kFixtures + "/proc-captured", "--sysfs", kFixtures + "/sys-none"};

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
}

struct Home {
    QTemporaryDir dir;
    QString config() const { return dir.path() + "/config"; }
    QString state() const { return dir.path() + "/state"; }
    QString history() const { return state() + "/corvella/history.db"; }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("XDG_STATE_HOME", state());
        env.insert("NO_COLOR", "1");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }
};

// Ends the program whatever happens: a program that hangs is killed, never left behind.
struct Program {
    QProcess p;
    Program(const Home& home, const QStringList& args) {
        p.setProcessEnvironment(home.environment());
        p.start(CORVELLA_BINARY, args);
        p.waitForStarted();
    }
    ~Program() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

}  // namespace

// Each place a FIFO can be given for a file read at the start: the program ends at once with the
// reason, as for any configuration that cannot be used.
TEST(ProgramFifo, AtTheStartItIsRefusedAtOnce) {
    const struct {
        const char* name;
        std::function<QStringList(const Home&)> setUp;  // the arguments
        std::string said;
    } cases[] = {
        {"--web-config",
         [](const Home& h) {
             makeFifo(h.dir.path() + "/web.yml");
             return QStringList{"--listen", "127.0.0.1:1", "--web-config", h.dir.path() + "/web.yml"} + kTerminal;
         },
         "/web.yml cannot be read: it is a named pipe, not a regular file; metrics are not served"},
        {"its key_file",
         [](const Home& h) {
             writeFile(h.dir.path() + "/server.crt", "checked after both are read\n");
             makeFifo(h.dir.path() + "/server.key");
             writeFile(h.dir.path() + "/web.yml",
                       "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
             return QStringList{"--listen", "127.0.0.1:1", "--web-config", h.dir.path() + "/web.yml"} + kTerminal;
         },
         "/server.key' cannot be read: it is a named pipe, not a regular file; metrics are not served"},
        {"metricsWebConfig",
         [](const Home& h) {
             makeFifo(h.dir.path() + "/web.yml");
             writeFile(h.config() + "/corvella/defaults.json",
                       "{\"metricsListen\": \"127.0.0.1:1\", \"metricsWebConfig\": \"" +
                           (h.dir.path() + "/web.yml").toUtf8() + "\"}");
             return kTerminal;
         },
         "/web.yml cannot be read: it is a named pipe, not a regular file; metrics are not served"},
        {"--history",
         [](const Home& h) {
             makeFifo(h.history());
             return QStringList{"--history"};
         },
         "/history.db: it is a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const QStringList args = c.setUp(home);
        Program program(home, args);
        ASSERT_TRUE(program.p.waitForFinished(10000)) << "still waiting on the pipe";
        EXPECT_NE(program.p.exitCode(), 0);
        const std::string err = program.p.readAllStandardError().toStdString();
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
}

// A FIFO in the history database's place, there at the start or put there while the program runs:
// it is refused without waiting on it (said once at the start; the database already open goes on
// being written), and SIGTERM ends the program within a second.
TEST(ProgramFifo, InTheHistoryFilesPlaceNothingWaits) {
    for (const bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "put there while running" : "there at the start");
        Home home;
        if (!whileRunning) makeFifo(home.history());
        Program program(home, kTerminal);
        ASSERT_TRUE(program.p.waitForReadyRead(15000)) << "no title line";
        const auto isFifo = [&] {
            struct stat st {};
            return ::lstat(home.history().toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        };
        if (whileRunning) {
            const auto isFile = [&] {
                struct stat st {};
                return ::stat(home.history().toLocal8Bit().constData(), &st) == 0 && S_ISREG(st.st_mode);
            };
            ASSERT_TRUE(testkit::waitUntil(isFile, 10000));
            QFile::remove(home.history());
            makeFifo(home.history());
        }
        testkit::settle(1000);
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(program.p.processId()), SIGTERM);
        ASSERT_TRUE(program.p.waitForFinished(10000));
        EXPECT_LT(quitting.elapsed(), 1000) << "SIGTERM took " << quitting.elapsed() << " ms";
        EXPECT_EQ(program.p.exitCode(), 0);
        const std::string err = program.p.readAllStandardError().toStdString();
        if (!whileRunning) {
            EXPECT_NE(err.find("it is a named pipe, not a regular file"), std::string::npos) << err;
        }
        EXPECT_TRUE(isFifo()) << "the pipe is left as it is";
    }
}
