#pragma once
// User defaults kept in a JSON file, by default $XDG_CONFIG_HOME/corvella/defaults.json.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QJsonObject>

#include "platform/UserDefaults.h"

namespace corvella::platform {

using DefaultsMap = std::map<std::string, DefaultsValue>;

// The values of a defaults file: its top level must be a JSON object. Members that are true or
// false, whole numbers within 64 bits (JSON has one number type, so 2.0 is the whole number 2),
// or strings become values; members of other kinds (arrays, objects, null, fractions, numbers
// beyond 64 bits) are not values of ours and are left out.
// Nullopt when the text is not JSON or its top level is not an object.
std::optional<DefaultsMap> parseDefaults(std::string_view text);

// The file text for `values` (an object with one member per key), which parseDefaults reads back
// unchanged.
std::string formatDefaults(const DefaultsMap& values);

// Main thread only. The file is read once, when the object is made; every change is written at
// once: a temporary file in the same folder, then renamed over the old one, mode 0600, the folder
// created 0700 if missing. A file that is read but is not a JSON object is renamed to
// "defaults.json.corrupt-<UTC time>" (never deleted) and the defaults start empty; should that
// rename fail, the file is left alone and changes are kept in memory only, so it is never
// overwritten. A file that cannot be read at all (no permission, not a regular file) is not
// broken: it is left alone, the defaults start empty and changes stay in memory. A symbolic link
// is followed: its target is read, moved aside or replaced, and the link stays. Members of kinds
// we do not use are kept as they are when the file is rewritten. A failed write leaves the old
// file and keeps the change in memory.
class JsonUserDefaults : public UserDefaults {
public:
    explicit JsonUserDefaults(std::string path);

    // <xdgConfigHome()>/corvella/defaults.json.
    static std::string defaultPath();

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

    // Where a broken file was moved to, if it was.
    const std::optional<std::string>& movedAsideTo() const { return movedAsideTo_; }

private:
    void load();
    void save();

    std::string path_;
    QJsonObject document_;
    bool writable_ = true;
    std::optional<std::string> movedAsideTo_;
};

}  // namespace corvella::platform
