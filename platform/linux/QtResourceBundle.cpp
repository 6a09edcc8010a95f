/*
 * Finds localization folders and reads string tables through Qt's file classes, so the root can be
 * a resource path or an ordinary directory. The folder that pathForLocalization returns is what
 * readTable expects.
 */
#include "platform/linux/QtResourceBundle.h"

#include <QDir>
#include <QFile>

#include "platform/linux/DirBundle.h"

namespace corvella::platform {

QtResourceBundle::QtResourceBundle(QString root) : root_(std::move(root)) {}

std::string QtResourceBundle::resourcePath() const { return root_.toStdString(); }

std::optional<std::string> QtResourceBundle::pathForLocalization(std::string_view code) const {
    if (!isPlainName(code)) return std::nullopt;
    // The size is passed because a string_view need not end in a null; "en" under the default root
    // gives ":/corvella/en.lproj".
    const QString folder = root_ + '/' + QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())) + ".lproj";
    if (!QDir(folder).exists()) return std::nullopt;
    return folder.toStdString();
}

std::optional<std::string> QtResourceBundle::readTable(const std::string& folder, std::string_view table) const {
    if (!isPlainName(table)) return std::nullopt;
    QFile file(QString::fromStdString(folder) + '/' +
               QString::fromUtf8(table.data(), static_cast<qsizetype>(table.size())) + ".strings");
    // An empty table yields an empty string, unlike one that cannot be opened.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

}  // namespace corvella::platform
