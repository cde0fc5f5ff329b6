#pragma once

#include <string>
#include <vector>

// The updater's ini files ("server.ini", "ver.ini"): sections in square
// brackets, "key=value" lines, names compared without regard to case and
// surrounding blanks trimmed. The lines are kept as they are, so saving
// changes only the lines that were set.
class CIniFile
{
public:
    explicit CIniFile(std::string path = std::string());

    void SetPath(const std::string &path) { m_path = path; }
    const std::string &Path() const { return m_path; }

    // Reads all lines; false (and no lines) when the file cannot be read.
    bool Load();
    // Writes the file anew, every line followed by "\n".
    bool Save() const;

    std::string Get(const std::string &section, const std::string &key,
                    const std::string &defaultValue = std::string()) const;
    bool Has(const std::string &section, const std::string &key) const;
    // Replaces the value of an existing key; otherwise inserts the key before
    // the first empty line or the next section line of its section, or appends
    // the section and the key when the section is missing.
    void Set(const std::string &section, const std::string &key, const std::string &value);
    // Removes every line of the key inside its section; true when one was there.
    bool Remove(const std::string &section, const std::string &key);

    const std::vector<std::string> &Lines() const { return m_lines; }
    void SetLines(std::vector<std::string> lines) { m_lines = std::move(lines); }

    // A decimal integer value; missing or not a number counts as 0.
    static long ToNumber(const std::string &value);
    // False for a number too large (or small) to hold: such a version is not
    // the largest one, it is not a version at all.
    static bool NumberFits(const std::string &value);

private:
    // Index of the key's line inside the section, or -1.
    int FindKey(const std::string &section, const std::string &key) const;

    std::string m_path;
    std::vector<std::string> m_lines;
};
