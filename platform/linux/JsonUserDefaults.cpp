#include "platform/linux/JsonUserDefaults.h"

#include <cerrno>
#include <ctime>

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/linux/Files.h"
#include "platform/linux/XdgPaths.h"

namespace corvella::platform {

namespace {

std::optional<QJsonObject> parseObject(std::string_view text) {
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<DefaultsValue> valueFromJson(const QJsonValue& json) {
    if (json.isBool()) return DefaultsValue{json.toBool()};
    if (json.isString()) return DefaultsValue{json.toString().toStdString()};
    // Qt keeps a number whose value is whole and fits 64 bits as an integer; everything else is
    // a double, which is not one of our kinds.
    if (json.isDouble() && json.toVariant().metaType().id() == QMetaType::LongLong) {
        return DefaultsValue{static_cast<std::int64_t>(json.toInteger())};
    }
    return std::nullopt;
}

QJsonValue jsonFromValue(const DefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return QJsonValue(*b);
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return QJsonValue(static_cast<qint64>(*i));
    return QJsonValue(QString::fromStdString(std::get<std::string>(value)));
}

std::string formatObject(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32] = {};
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The file a path finally names, following symbolic links the way open() would (at most 40, as
// the kernel allows), so that a settings file kept elsewhere by a dotfile manager is written in
// place and its link stays. A link to nothing yet names the file it would create.
std::string resolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : parentDirectory(path) + "/" + target;
    }
    return path;
}

}  // namespace

std::optional<DefaultsMap> parseDefaults(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    DefaultsMap values;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (auto value = valueFromJson(it.value())) values.emplace(it.key().toStdString(), std::move(*value));
    }
    return values;
}

std::string formatDefaults(const DefaultsMap& values) {
    QJsonObject object;
    for (const auto& [key, value] : values) object.insert(QString::fromStdString(key), jsonFromValue(value));
    return formatObject(object);
}

JsonUserDefaults::JsonUserDefaults(std::string path) : path_(std::move(path)) { load(); }

std::string JsonUserDefaults::defaultPath() { return xdgConfigHome() + "/corvella/defaults.json"; }

void JsonUserDefaults::load() {
    if (!exists(path_)) return;  // first run: empty, written on the first change
    const std::string file = resolveLinks(path_);
    const auto text = readTextFile(file);
    if (!text) {
        // Unreadable is not broken (no permission, a folder or FIFO in its place): the file is
        // left exactly as it is and never overwritten; changes live in memory until the next start.
        CORV_LOG(settings) << "cannot read" << file.c_str() << "- running with defaults, changes not saved";
        writable_ = false;
        return;
    }
    if (auto object = parseObject(*text)) {
        document_ = std::move(*object);
        return;
    }
    // Not ours to understand: keep it for the user under another name, start empty.
    const std::string stem = file + ".corrupt-" + utcStamp();
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (exists(candidate)) continue;
        if (::rename(file.c_str(), candidate.c_str()) == 0) movedAsideTo_ = candidate;
        break;
    }
    writable_ = movedAsideTo_.has_value();
    if (movedAsideTo_) {
        CORV_LOG(settings) << file.c_str() << "is not a defaults file; moved aside to" << movedAsideTo_->c_str();
    } else {
        CORV_LOG(settings) << file.c_str() << "is not a defaults file and cannot be moved aside; changes not saved";
    }
}

std::optional<DefaultsValue> JsonUserDefaults::object(const std::string& key) const {
    const auto it = document_.constFind(QString::fromStdString(key));
    if (it == document_.constEnd()) return std::nullopt;
    return valueFromJson(it.value());
}

void JsonUserDefaults::set(const std::string& key, DefaultsValue value) {
    const QJsonValue json = jsonFromValue(value);
    const QString name = QString::fromStdString(key);
    const auto it = document_.constFind(name);
    if (it != document_.constEnd() && it.value() == json && valueFromJson(it.value()) == value) return;
    document_.insert(name, json);
    save();
}

void JsonUserDefaults::remove(const std::string& key) {
    const QString name = QString::fromStdString(key);
    if (!document_.contains(name)) return;
    document_.remove(name);
    save();
}

void JsonUserDefaults::save() {
    if (!writable_) return;
    // Through a symbolic link to its target: replacing the link itself would cut the user's file off.
    const std::string file = resolveLinks(path_);
    if (!makeDirectories(parentDirectory(file), 0700)) return;
    writeFileAtomically(file, formatObject(document_), 0600);
}

}  // namespace corvella::platform
