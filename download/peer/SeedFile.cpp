/*
 * Turns server-sent seed bytes into torrent_info only when no file could land outside the save
 * folder. The raw bencoded dictionary is checked first: names, each v1 path list, link attributes
 * and the v2 file tree. Only then does libtorrent parse it. The parsed file storage is checked
 * again: it must name a first file, and every path must be relative, not a symlink, and still
 * under a root after cleaning. Any failure sets m_problem and leaves m_info null, so IsValid reads
 * false.
 */
#include "download/peer/SeedFile.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>

#include <QDebug>
#include <QDir>

namespace lt = libtorrent;

namespace {
QString fromView(lt::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// One element of a file's path: a single name, nothing that moves up, across
// or to the root.
bool isSafeElement(lt::string_view element)
{
    // For example "..", "a/b", "a\b" and "C:x" are refused, while "lesson.mp4" passes.
    if (element == "." || element == "..")
        return false;
    for (char c : element) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    // "C:" and the like name a drive on other systems.
    if (element.size() >= 2 && element[1] == ':')
        return false;
    return true;
}

bool isSafePathList(const lt::bdecode_node &list)
{
    // An absent or non-list node passes here; what libtorrent makes of it is checked after
    // parsing.
    if (list.type() != lt::bdecode_node::list_t)
        return true;
    for (int i = 0; i < list.list_size(); ++i) {
        const lt::bdecode_node element = list.list_at(i);
        if (element.type() != lt::bdecode_node::string_t || !isSafeElement(element.string_value()))
            return false;
    }
    return true;
}

bool isLink(const lt::bdecode_node &file)
{
    // Either an "attr" string holding 'l' or any "symlink path" key marks an entry as a link.
    const lt::string_view attributes = file.dict_find_string_value("attr");
    return attributes.find('l') != lt::string_view::npos || file.dict_find("symlink path");
}

// The v2 "file tree": every key is a path element, "" holds a file's entry.
bool isSafeTree(const lt::bdecode_node &tree, int depth)
{
    // A non-dictionary node is a leaf and passes unless it sits deeper than 64 levels, which also
    // bounds the recursion.
    if (tree.type() != lt::bdecode_node::dict_t || depth > 64)
        return depth <= 64;
    for (int i = 0; i < tree.dict_size(); ++i) {
        const auto entry = tree.dict_at(i);
        // The empty key is the file's own entry, not a path element, so only its link flag is
        // checked.
        if (entry.first.empty()) {
            if (entry.second.type() == lt::bdecode_node::dict_t && isLink(entry.second))
                return false;
            continue;
        }
        if (!isSafeElement(entry.first) || !isSafeTree(entry.second, depth + 1))
            return false;
    }
    return true;
}
} // namespace

SeedFile::SeedFile(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        m_problem = QStringLiteral("empty seed");
        return;
    }
    // The raw walk sees both the plain and the ".utf-8" keys, whichever of them the parser would
    // later use.
    if (!HasSafeNames(bytes, m_problem))
        return;
    lt::error_code error;
    auto info = std::make_shared<lt::torrent_info>(lt::span<char const>(bytes.constData(), bytes.size()), error,
                                                   lt::from_span);
    if (error) {
        m_problem = QString::fromStdString(error.message());
        return;
    }
    m_info = std::move(info);
    // A files list whose entries are not dictionaries parses as a seed of no
    // files: its video would have no place, and its companion none either.
    if (FirstFilePath().isEmpty()) {
        m_problem = QStringLiteral("the seed names no file");
        m_info.reset();
    } else if (!StaysInside()) {
        m_problem = QStringLiteral("a file of the seed would lie outside the save folder");
        m_info.reset();
    }
}

bool SeedFile::HasSafeNames(const QByteArray &bytes, QString &problem)
{
    lt::error_code error;
    const lt::bdecode_node root = lt::bdecode(lt::span<char const>(bytes.constData(), bytes.size()), error);
    if (error || root.type() != lt::bdecode_node::dict_t) {
        problem = QStringLiteral("not a seed file");
        return false;
    }
    const lt::bdecode_node info = root.dict_find_dict("info");
    if (!info) {
        problem = QStringLiteral("seed without info");
        return false;
    }
    for (const char *key : {"name", "name.utf-8"}) {
        const lt::bdecode_node name = info.dict_find_string(key);
        if (name && !isSafeElement(name.string_value())) {
            problem = QStringLiteral("unsafe name in seed: ") + fromView(name.string_value());
            return false;
        }
    }
    if (isLink(info)) {
        problem = QStringLiteral("seed file is a link");
        return false;
    }
    const lt::bdecode_node files = info.dict_find_list("files");
    for (int i = 0; files && i < files.list_size(); ++i) {
        const lt::bdecode_node file = files.list_at(i);
        if (file.type() != lt::bdecode_node::dict_t)
            continue;
        if (!isSafePathList(file.dict_find("path")) || !isSafePathList(file.dict_find("path.utf-8"))) {
            problem = QStringLiteral("unsafe file path in seed");
            return false;
        }
        if (isLink(file)) {
            problem = QStringLiteral("seed holds a link");
            return false;
        }
    }
    if (!isSafeTree(info.dict_find_dict("file tree"), 0)) {
        problem = QStringLiteral("unsafe file tree in seed");
        return false;
    }
    return true;
}

bool SeedFile::StaysInside() const
{
    const lt::file_storage &files = m_info->files();
    // A path that climbs out of the root cleans to something outside it. For example "a/../../x"
    // becomes "/x" and is refused, while "a/./b" becomes "/save/a/b" and passes.
    const QString root = QStringLiteral("/save");
    for (lt::file_index_t index : files.file_range()) {
        if (files.file_flags(index) & lt::file_storage::flag_symlink)
            return false;
        const QString path = QString::fromStdString(files.file_path(index));
        if (path.isEmpty() || QDir::isAbsolutePath(path))
            return false;
        if (!QDir::cleanPath(root + QLatin1Char('/') + path).startsWith(root + QLatin1Char('/')))
            return false;
    }
    return true;
}

QString SeedFile::FirstFilePath() const
{
    if (!m_info || m_info->num_files() == 0)
        return QString();
    // Converted to "/" separators, so callers can join it to a folder the same way on every
    // system.
    return QDir::fromNativeSeparators(QString::fromStdString(m_info->files().file_path(lt::file_index_t(0))));
}

QString SeedFile::FirstFileIn(const QString &saveFolder) const
{
    const QString first = FirstFilePath();
    if (first.isEmpty())
        return QString();
    // cleanPath folds doubled or "." elements from joining; the names were already checked not to
    // climb.
    return QDir::cleanPath(saveFolder + QLatin1Char('/') + first);
}
