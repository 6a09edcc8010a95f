#include "platform/linux/JsonUserDefaults.h"

#include <cerrno>
#include <ctime>

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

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
    if (const auto text = readTextFile(path_)) {
        if (auto object = parseObject(*text)) {
            document_ = std::move(*object);
            return;
        }
    }
    // Not ours to understand: keep it for the user under another name, start empty.
    const std::string stem = path_ + ".corrupt-" + utcStamp();
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (exists(candidate)) continue;
        if (::rename(path_.c_str(), candidate.c_str()) == 0) movedAsideTo_ = candidate;
        break;
    }
    writable_ = movedAsideTo_.has_value();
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
    if (!makeDirectories(parentDirectory(path_), 0700)) return;
    writeFileAtomically(path_, formatObject(document_), 0600);
}

}  // namespace corvella::platform
