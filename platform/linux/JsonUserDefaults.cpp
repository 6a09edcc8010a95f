#include "platform/linux/JsonUserDefaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/RegularFile.h"
#include "platform/Utf8.h"
#include "platform/linux/Files.h"
#include "platform/linux/XdgPaths.h"

namespace corvella::platform {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isJsonSpace(text[at])) ++at;
    return at;
}

// The end of the string that starts at `at` (its opening quote), past the closing quote, or npos.
// Only its extent: whether its contents are JSON is for the full parser to say.
std::size_t stringEnd(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"') return i + 1;
        if (text[i] == '\\') ++i;
    }
    return std::string_view::npos;
}

// The end of the value that starts at `at`: a string, an array or object (to its matching
// bracket, strings inside skipped), or a word (a number, true, false, null, or anything else up
// to the next separator). npos when it runs off the end or is empty.
std::size_t valueEnd(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::string_view::npos;
    const char first = text[at];
    if (first == '"') return stringEnd(text, at);
    if (first == '{' || first == '[') {
        std::string open;  // the brackets still open, innermost last
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(text, i);
                if (i == std::string_view::npos) return i;
                --i;
            } else if (c == '{' || c == '[') {
                open.push_back(c);
            } else if (c == '}' || c == ']') {
                if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return std::string_view::npos;
                open.pop_back();
                if (open.empty()) return i + 1;
            }
        }
        return std::string_view::npos;
    }
    std::size_t i = at;
    while (i < text.size() && !isJsonSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
           text[i] != '"' && text[i] != '{' && text[i] != '[' && text[i] != ':') {
        ++i;
    }
    return i > at ? i : std::string_view::npos;
}

bool isUtf8(std::string_view text) { return validUtf8(text) == text; }

std::optional<QJsonValue> parseValue(std::string_view text, QString* why) {
    // JSON has no raw control characters; Qt's parser lets a NUL through, which would cut the text
    // short wherever it is used.
    if (text.find('\0') != std::string_view::npos) {
        if (why) *why = QStringLiteral("a NUL byte");
        return std::nullopt;
    }
    // Qt's parser reads some ill-formed UTF-8 as U+FFFD, which would then be written back.
    if (!isUtf8(text)) {
        if (why) *why = QStringLiteral("bytes that are not UTF-8");
        return std::nullopt;
    }
    QJsonParseError error{};
    QByteArray wrapped;
    wrapped.reserve(static_cast<qsizetype>(text.size()) + 2);
    wrapped.append('[').append(text.data(), static_cast<qsizetype>(text.size())).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (why) *why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not one value");
        return std::nullopt;
    }
    return doc.array().at(0);
}

// The members of a defaults file whose values we read, and those we cannot even parse (a number
// beyond a double, bytes that are not UTF-8, a NUL in a text): those cost only their own key, and
// are written back as they were. Nullopt when the text is not a JSON object at all (an empty file
// is an empty one).
std::optional<ParsedDefaults> parseTolerantly(std::string_view text) {
    ParsedDefaults parsed;
    std::size_t at = skipSpace(text, 0);
    if (at == text.size()) return parsed;  // empty: nothing set yet
    if (text.find('\0') == std::string_view::npos && isUtf8(text)) {
        // Most files are plain JSON: read whole at once.
        QJsonParseError error{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
        if (error.error == QJsonParseError::NoError) {
            if (!doc.isObject()) return std::nullopt;
            parsed.object = doc.object();
            return parsed;
        }
    }
    // Member by member: the object's shape must hold, each value is parsed on its own.
    if (text[at] != '{') return std::nullopt;
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == '}')
        return skipSpace(text, at + 1) == text.size() ? std::optional(parsed) : std::nullopt;
    for (;;) {
        if (at >= text.size() || text[at] != '"') return std::nullopt;
        const std::size_t keyStart = at;
        const std::size_t keyEnd = stringEnd(text, at);
        if (keyEnd == std::string_view::npos) return std::nullopt;
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        const std::size_t valueStart = skipSpace(text, at + 1);
        const std::size_t end = valueEnd(text, valueStart);
        if (end == std::string_view::npos) return std::nullopt;

        QString why;
        const auto key = parseValue(text.substr(keyStart, keyEnd - keyStart), &why);
        const auto value = key ? parseValue(text.substr(valueStart, end - valueStart), &why) : std::nullopt;
        // The name as the user would read it, also when it is not UTF-8 itself.
        const QString name = key && key->isString() ? key->toString()
                                                    : QString::fromUtf8(text.data() + keyStart + 1,
                                                                        static_cast<qsizetype>(keyEnd - keyStart - 2));
        std::erase_if(parsed.unusable, [&name](const UnusableMember& m) { return m.key == name; });
        if (value) {
            parsed.object.insert(name, *value);
        } else {
            parsed.object.remove(name);
            parsed.unusable.push_back(
                UnusableMember{name, std::string(text.substr(keyStart, end - keyStart)), why.toStdString()});
        }

        at = skipSpace(text, end);
        if (at >= text.size()) return std::nullopt;
        if (text[at] == '}') break;
        if (text[at] != ',') return std::nullopt;
        at = skipSpace(text, at + 1);
    }
    if (skipSpace(text, at + 1) != text.size()) return std::nullopt;
    return parsed;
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

// The file's text: the members we read as Qt writes them, then those we could not parse, each
// exactly as it stood.
std::string formatObject(const QJsonObject& object, const std::vector<UnusableMember>& unusable = {}) {
    std::string text = QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
    if (unusable.empty()) return text;
    // "{\n    \"a\": 1\n}\n", or "{\n}\n" when empty: the raw members go before the brace.
    const auto brace = text.rfind('}');
    text.resize(brace);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    bool first = object.isEmpty();
    for (const UnusableMember& m : unusable) {
        text += first ? "\n    " : ",\n    ";
        text += m.text;
        first = false;
    }
    text += "\n}\n";
    return text;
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
    const auto parsed = parseTolerantly(text);
    if (!parsed) return std::nullopt;
    const QJsonObject* object = &parsed->object;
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

JsonUserDefaults::JsonUserDefaults(std::string path, std::function<void(const std::string&)> say)
    : path_(std::move(path)), say_(std::move(say)) {
    if (!say_) say_ = [](const std::string& text) { std::fprintf(stderr, "corvella: %s\n", text.c_str()); };
    load();
}

void JsonUserDefaults::takeUnusable(std::vector<UnusableMember> members, const std::string& file) {
    for (const UnusableMember& m : members) {
        if (!said_.insert(m.key).second) continue;
        say_("the settings file " + file + ": the value of \"" + m.key.toStdString() + "\" cannot be used (" + m.why +
             "); it stays in the file and the setting keeps its default");
    }
    unusable_ = std::move(members);
}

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
    {
        // Opened without waiting, and only when it is a regular file of at most 1 MiB.
        const auto text = readRegularFile(file, kMaxFileBytes, &read.why);
        if (!text) return read;
        if (auto parsed = parseTolerantly(*text)) {
            read.kind = Kind::Object;
            read.object = std::move(parsed->object);
            read.unusable = std::move(parsed->unusable);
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
        case Kind::Object:
            document_ = std::move(read.object);
            takeUnusable(std::move(read.unusable), file);
            return;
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
            unusable_.clear();
            return true;
        case Kind::Object:
            // An edit by hand taken in here is news to the next synchronize(), like any other.
            outsideTaken_ = outsideTaken_ || read.object != document_;
            document_ = std::move(read.object);
            takeUnusable(std::move(read.unusable), file);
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
        case Kind::Missing: unusable_.clear(); break;  // removed by hand: back to the defaults
        case Kind::Object:
            values = std::move(read.object);
            takeUnusable(std::move(read.unusable), file);
            break;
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
    // A value set replaces one the file held that could not be used.
    std::erase_if(unusable_, [&name](const UnusableMember& m) { return m.key == name; });
    document_.insert(name, json);
    if (write) save();
}

void JsonUserDefaults::remove(const std::string& key) {
    const bool write = takeInFileBeforeWrite();
    const QString name = QString::fromStdString(key);
    const auto unusable = std::erase_if(unusable_, [&name](const UnusableMember& m) { return m.key == name; });
    if (!document_.contains(name) && unusable == 0) return;
    document_.remove(name);
    if (write) save();
}

void JsonUserDefaults::save() {
    // Through a symbolic link to its target: replacing the link itself would cut the user's file off.
    // The stamp stays as it was: the next synchronize() reads our own file once and finds nothing
    // new, and an edit that lands between this write and that look is not mistaken for ours.
    const std::string file = resolveLinks(path_);
    if (!makeDirectories(parentDirectory(file), 0700)) return;
    writeFileAtomically(file, formatObject(document_, unusable_), 0600);
}

}  // namespace corvella::platform
