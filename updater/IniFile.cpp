/*
 * Ini files kept as raw lines. Load reads them, each lookup rescans them through SectionOf and
 * KeyOf, and Set and Remove edit the vector in place, so any line not touched, comments included,
 * goes back unchanged through Save. Save writes a temporary file and renames it over the original.
 * Names compare case-insensitively for ASCII letters only. ToNumber and NumberFits parse decimal
 * values with strtol.
 */
#include "updater/IniFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// An all-blank line trims to an empty string, which Set relies on to find the end of a section.
std::string Trim(const std::string &text)
{
    const char *blanks = " \t\r\n\v\f";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::string::size_type i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        // Case is folded only when both bytes are below 128; any other byte must match exactly, so
        // "Update" matches "UPDATE" but differing non-ASCII letters never do.
        if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

// The section named by a "[name]" line, or false for any other line.
bool SectionOf(const std::string &line, std::string *name)
{
    const std::string trimmed = Trim(line);
    // "[" alone, "x[a]" and "[a" are not sections; "[ update ]junk" yields "update", because text
    // after the first ']' is ignored.
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    const std::string::size_type close = trimmed.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(trimmed.substr(1, close - 1));
    return true;
}

bool KeyOf(const std::string &line, std::string *key, std::string *value)
{
    // Splits at the first '=', so "url=a=b" gives key "url" and value "a=b"; a line without '=' is
    // not a key.
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    *key = Trim(line.substr(0, equals));
    if (value)
        *value = Trim(line.substr(equals + 1));
    return true;
}

} // namespace

CIniFile::CIniFile(std::string path)
    : m_path(std::move(path))
{
}

bool CIniFile::Load()
{
    m_lines.clear();
    std::ifstream in(m_path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // Drops one trailing CR so CRLF files read the same; Save writes LF endings only.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    return true;
}

bool CIniFile::Save() const
{
    // Written beside the file and renamed over it: a crash or a full disk in
    // the middle leaves the old file whole, never an empty or cut one. The
    // process id keeps the library and the updater program apart.
    const std::string part = m_path + ".part" + std::to_string(static_cast<long>(getpid()));
    std::FILE *out = std::fopen(part.c_str(), "w");
    if (!out)
        return false;
    bool written = true;
    for (const std::string &line : m_lines) {
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fputc('\n', out) == EOF)
            written = false;
    }
    // fflush always runs, but fsync runs only when the flush and every write succeeded.
    written = std::fflush(out) == 0 && written && fsync(fileno(out)) == 0;
    // fclose runs whatever happened before, so the stream is always released.
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(part.c_str(), m_path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

int CIniFile::FindKey(const std::string &section, const std::string &key) const
{
    bool inSection = false;
    // Keys before any section line are never found. A section named again later resumes matching,
    // so the first matching line in file order wins.
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        std::string name;
        if (SectionOf(m_lines[i], &name)) {
            inSection = SameName(name, section);
            continue;
        }
        std::string lineKey;
        if (inSection && KeyOf(m_lines[i], &lineKey, nullptr) && SameName(lineKey, key))
            return static_cast<int>(i);
    }
    return -1;
}

std::string CIniFile::Get(const std::string &section, const std::string &key, const std::string &defaultValue) const
{
    const int index = FindKey(section, key);
    if (index < 0)
        return defaultValue;
    std::string lineKey;
    std::string value;
    KeyOf(m_lines[static_cast<std::size_t>(index)], &lineKey, &value);
    return value;
}

bool CIniFile::Has(const std::string &section, const std::string &key) const
{
    return FindKey(section, key) >= 0;
}

void CIniFile::Set(const std::string &section, const std::string &key, const std::string &value)
{
    const int index = FindKey(section, key);
    if (index >= 0) {
        std::string &line = m_lines[static_cast<std::size_t>(index)];
        // Keeps the key text and any blanks before '=' but replaces everything after it: "Version
        // = 3" set to 4 becomes "Version =4".
        line = line.substr(0, line.find('=')) + "=" + value;
        return;
    }
    const std::string newLine = key + "=" + value;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        std::string name;
        if (!SectionOf(m_lines[i], &name) || !SameName(name, section))
            continue;
        // With the header at index 0, keys at 1 and 2 and a blank line at 3, the key is inserted
        // at 3. Only the first header of a repeated section is used.
        std::size_t insertAt = i + 1;
        std::string other;
        while (insertAt < m_lines.size() && !Trim(m_lines[insertAt]).empty()
               && !SectionOf(m_lines[insertAt], &other))
            ++insertAt;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
        return;
    }
    // A missing section is appended at the end with its name as given.
    m_lines.push_back("[" + section + "]");
    m_lines.push_back(newLine);
}

bool CIniFile::Remove(const std::string &section, const std::string &key)
{
    bool removed = false;
    // FindKey runs again after each erase because erasing shifts later indices; every duplicate of
    // the key goes.
    for (int index = FindKey(section, key); index >= 0; index = FindKey(section, key)) {
        m_lines.erase(m_lines.begin() + index);
        removed = true;
    }
    return removed;
}

long CIniFile::ToNumber(const std::string &value)
{
    const std::string trimmed = Trim(value);
    // strtol sets errno only on a range error, so errno is reset first to keep an older value from
    // counting.
    errno = 0;
    char *end = nullptr;
    const long number = std::strtol(trimmed.c_str(), &end, 10);
    // Leading blanks and trailing text are tolerated: "12abc" gives 12, "abc" gives 0.
    if (end == trimmed.c_str())
        return 0;
    if (errno == ERANGE)
        return number < 0 ? LONG_MIN : LONG_MAX;
    return number;
}

bool CIniFile::NumberFits(const std::string &value)
{
    const std::string trimmed = Trim(value);
    errno = 0;
    char *end = nullptr;
    std::strtol(trimmed.c_str(), &end, 10);
    // Text with no number at all counts as fitting; only a numeral beyond the range of long fails.
    return end == trimmed.c_str() || errno != ERANGE;
}
