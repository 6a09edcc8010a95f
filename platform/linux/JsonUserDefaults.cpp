#include "platform/linux/JsonUserDefaults.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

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

JsonUserDefaults::Stamp JsonUserDefaults::stampOf(const struct stat& st) {
    // The change time moves with every write and rename, and nobody can set it back.
    return Stamp{true,
                 static_cast<unsigned long long>(st.st_dev),
                 static_cast<unsigned long long>(st.st_ino),
                 static_cast<long long>(st.st_size),
                 static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec,
                 static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

JsonUserDefaults::FileRead JsonUserDefaults::readFile(const std::string& file) {
    FileRead read;
    // stat() never opens: a FIFO in the file's place cannot make us wait for a writer.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return read;  // Missing: nothing written yet, or the user removed it
        read.kind = Kind::Unreadable;
        read.why = std::strerror(errno);
        return read;
    }
    read.stamp = stampOf(st);
    read.kind = Kind::Unreadable;
    if (S_ISFIFO(st.st_mode)) {
        read.why = "it is a named pipe, not a file";
    } else if (S_ISDIR(st.st_mode)) {
        read.why = "it is a folder, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        read.why = "it is not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        read.why = "it is larger than 1 MiB";
    } else {
        errno = 0;
        const auto text = readTextFile(file, kMaxFileBytes);
        if (!text) {
            read.why = errno != 0 ? std::strerror(errno) : "it could not be read";
            return read;
        }
        if (auto object = parseObject(*text)) {
            read.kind = Kind::Object;
            read.object = std::move(*object);
        } else {
            read.kind = Kind::Broken;
        }
    }
    return read;
}

void JsonUserDefaults::load() {
    const std::string file = resolveLinks(path_);
    FileRead read = readFile(file);
    stamp_ = read.stamp;
    switch (read.kind) {
        case Kind::Missing: return;  // first run: empty, written on the first change
        case Kind::Object: document_ = std::move(read.object); return;
        case Kind::Unreadable:
            // Unreadable is not broken: the file is left exactly as it is and never overwritten;
            // changes live in memory until the next start.
            unreadable_ = file + ": " + read.why;
            CORV_LOG(settings) << "cannot read" << unreadable_->c_str() << "- running with defaults, changes not saved";
            writable_ = false;
            return;
        case Kind::Broken:
            // Not ours to understand: keep it for the user under another name, start empty.
            writable_ = moveAside(file);
            // Left where it is, it would be met at every start: like an unreadable file, it
            // tells of an earlier launch and keeps this run's changes out.
            if (!writable_) {
                unreadable_ = file + ": it is not a settings file (a JSON object) and cannot be moved aside";
            }
            return;
    }
}

bool JsonUserDefaults::moveAside(const std::string& file) {
    const std::string stem = file + ".corrupt-" + utcStamp();
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (exists(candidate)) continue;
        if (::rename(file.c_str(), candidate.c_str()) == 0) {
            movedAsideTo_ = candidate;
            CORV_LOG(settings) << file.c_str() << "is not a defaults file; moved aside to" << candidate.c_str();
            return true;
        }
        break;
    }
    CORV_LOG(settings) << file.c_str() << "is not a defaults file and cannot be moved aside; changes not saved";
    return false;
}

bool JsonUserDefaults::takeInFileBeforeWrite() {
    if (!writable_) return false;
    const std::string file = resolveLinks(path_);
    FileRead read = readFile(file);
    switch (read.kind) {
        case Kind::Missing:
            // Removed by hand: what is left is the change alone.
            outsideTaken_ = outsideTaken_ || !document_.isEmpty();
            document_ = QJsonObject();
            return true;
        case Kind::Object:
            // An edit by hand taken in here is news to the next synchronize(), like any other.
            outsideTaken_ = outsideTaken_ || read.object != document_;
            document_ = std::move(read.object);
            return true;
        case Kind::Unreadable:
            // Someone made it unreadable while we ran: it is theirs now, and stays as it is.
            CORV_LOG(settings) << "cannot read" << file.c_str() << "any more:" << read.why.c_str()
                               << "- changes not saved";
            writable_ = false;
            return false;
        case Kind::Broken:
            // The values last read go onto a new file; the broken one is kept for the user.
            writable_ = moveAside(file);
            return writable_;
    }
    return false;
}

bool JsonUserDefaults::synchronize() {
    // Values a change took in from the file since the last look are outside edits too, although
    // the file now holds them.
    const bool takenIn = std::exchange(outsideTaken_, false);
    if (!writable_) return takenIn;
    const std::string file = resolveLinks(path_);
    struct stat st {};
    const bool present = ::stat(file.c_str(), &st) == 0;
    if (stamp_ && *stamp_ == (present ? stampOf(st) : Stamp{})) return takenIn;
    FileRead read = readFile(file);
    stamp_ = read.stamp;
    QJsonObject values;
    switch (read.kind) {
        case Kind::Missing: break;  // removed by hand: back to the defaults
        case Kind::Object: values = std::move(read.object); break;
        case Kind::Unreadable:
        case Kind::Broken:
            // Half-written by hand, or taken away: keep what we had; a change moves a broken file
            // aside then, and an unreadable one is never written.
            CORV_LOG(settings) << file.c_str() << "changed but cannot be used; keeping the values last read";
            return takenIn;
    }
    if (values == document_) return takenIn;
    document_ = std::move(values);
    return true;
}

std::optional<DefaultsValue> JsonUserDefaults::object(const std::string& key) const {
    const auto it = document_.constFind(QString::fromStdString(key));
    if (it == document_.constEnd()) return std::nullopt;
    return valueFromJson(it.value());
}

void JsonUserDefaults::set(const std::string& key, DefaultsValue value) {
    const bool write = takeInFileBeforeWrite();
    const QJsonValue json = jsonFromValue(value);
    const QString name = QString::fromStdString(key);
    const auto it = document_.constFind(name);
    if (it != document_.constEnd() && it.value() == json && valueFromJson(it.value()) == value) return;
    document_.insert(name, json);
    if (write) save();
}

void JsonUserDefaults::remove(const std::string& key) {
    const bool write = takeInFileBeforeWrite();
    const QString name = QString::fromStdString(key);
    if (!document_.contains(name)) return;
    document_.remove(name);
    if (write) save();
}

void JsonUserDefaults::save() {
    // Through a symbolic link to its target: replacing the link itself would cut the user's file off.
    // The stamp stays as it was: the next synchronize() reads our own file once and finds nothing
    // new, and an edit that lands between this write and that look is not mistaken for ours.
    const std::string file = resolveLinks(path_);
    if (!makeDirectories(parentDirectory(file), 0700)) return;
    writeFileAtomically(file, formatObject(document_), 0600);
}

}  // namespace corvella::platform
