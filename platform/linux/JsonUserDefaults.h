#pragma once
// User defaults kept in a JSON file, by default $XDG_CONFIG_HOME/corvella/defaults.json.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QJsonObject>
#include <QString>

#include <sys/stat.h>

#include "platform/UserDefaults.h"

namespace corvella::platform {

using DefaultsMap = std::map<std::string, DefaultsValue>;

// A member of a defaults file whose value cannot even be parsed: a number beyond what a double
// holds (1e400), a text that is not UTF-8 or holds a NUL. It costs only its own key, and is
// written back exactly as it stood.
struct UnusableMember {
    QString key;
    std::string text;  // the member as the file has it: "\"key\": value"
    std::string why;   // what the parser said of it
};
struct ParsedDefaults {
    QJsonObject object;
    std::vector<UnusableMember> unusable;
};

// The values of a defaults file: its top level must be a JSON object. Members that are true or
// false, whole numbers within 64 bits (JSON has one number type, so 2.0 is the whole number 2),
// or strings become values; members of other kinds (arrays, objects, null, fractions, numbers
// beyond 64 bits) are not values of ours and are left out.
// A member whose value cannot be parsed is left out too, the others kept. Nullopt when the text is
// not JSON at all or its top level is not an object; an empty text is an empty object.
std::optional<DefaultsMap> parseDefaults(std::string_view text);

// The file text for `values` (an object with one member per key), which parseDefaults reads back
// unchanged.
std::string formatDefaults(const DefaultsMap& values);

// Main thread only. The file is the truth, also while the program runs: every change first takes
// in what the file holds at that moment, then writes its own key onto it (a temporary file in the
// same folder, renamed over the old one, mode 0600, the folder created 0700 if missing), so an
// edit made by hand meanwhile and members of kinds we do not use are kept. synchronize() takes in
// what someone else wrote, also what such a change took in before it; it looks at the file's
// status first and reads it only when that moved.
//
// A member whose value cannot be parsed (1e400, a text that is not UTF-8) costs only its key:
// it reads as absent, is said once on stderr with its key's name, and is written back as it stood
// when the file is written again (until the program sets or removes that key). An empty file is
// an empty set of values.
// A file that is not a JSON object is renamed to "defaults.json.corrupt-<UTC time>" (never
// deleted): at start the defaults then start empty; while running, the next change moves it aside
// and writes the values last read onto a new file (synchronize() leaves it alone, keeping those
// values). Should that rename fail, the file is left alone and changes are kept in memory only,
// so it is never overwritten; at start unreadableReason() then says so. A file that exists but
// cannot be read at all (no permission, not a regular file such as a FIFO, larger than 1 MiB) is
// not broken either: it is left alone, the defaults start empty, unreadableReason() says why, and
// changes stay in memory for this run.
// A symbolic link is followed: its target is read, moved aside or replaced, and the link stays.
// A failed write leaves the old file and keeps the change in memory.
class JsonUserDefaults : public UserDefaults {
public:
    // `say` tells the user of a value that cannot be used, once per key (default: a line on stderr).
    explicit JsonUserDefaults(std::string path, std::function<void(const std::string&)> say = {});

    // <xdgConfigHome()>/corvella/defaults.json.
    static std::string defaultPath();

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    bool synchronize() override;
    std::optional<std::string> unreadableReason() const override { return unreadable_; }

    // Where a broken file was moved to, if it was.
    const std::optional<std::string>& movedAsideTo() const { return movedAsideTo_; }

    // The largest file read; anything bigger is no settings file of ours.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

private:
    // What the file looked like when it was last read, to tell whether it moved since.
    struct Stamp {
        bool exists = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    enum class Kind { Missing, Object, Broken, Unreadable };
    struct FileRead {
        Kind kind = Kind::Missing;
        QJsonObject object;
        std::vector<UnusableMember> unusable;
        std::string why;  // for Unreadable
        Stamp stamp;
    };

    static Stamp stampOf(const struct stat& st);
    static FileRead readFile(const std::string& file);
    void load();
    // Before a change: the file's values become ours. False when the file must not be written.
    bool takeInFileBeforeWrite();
    bool moveAside(const std::string& file);
    void save();
    // Takes the file's members that cannot be used, saying each key's once.
    void takeUnusable(std::vector<UnusableMember> members, const std::string& file);

    std::string path_;
    std::function<void(const std::string&)> say_;
    QJsonObject document_;
    std::vector<UnusableMember> unusable_;
    std::set<QString> said_;
    bool writable_ = true;
    std::optional<Stamp> stamp_;
    // A change took in values someone else wrote, which synchronize() has not reported yet.
    bool outsideTaken_ = false;
    std::optional<std::string> unreadable_;
    std::optional<std::string> movedAsideTo_;
};

}  // namespace corvella::platform
