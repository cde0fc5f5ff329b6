/*
 * Builds the files of the update service in the update folder and then points ver.ini at them.
 * Publish checks the options and the program folder. It reuses a cached package and signature when
 * the stamp of file names, sizes, times and key path matches, and otherwise packs with tar and
 * signs. Then it writes the manifest and its signature, copies the updater to get a build id, and
 * writes ver.ini last. Sign and WriteManifest read the package back from the update folder, so it
 * must be in place before them, and clients find the new addresses only after every file exists.
 */
#include "server/UpdatePublisher.h"

#include "server/ChildProcess.h"
#include "updater/HexText.h"
#include "updater/IniFile.h"
#include "updater/PackageSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool ReadFile(const std::string &path, std::string &content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Returns false when the file cannot be opened. An empty file gives true with empty content.
    return static_cast<bool>(in) || in.eof();
}

bool WriteFileAtomically(const std::string &path, const std::string &content)
{
    // Servers started side by side may write the same cached file.
    const std::string part = path + ".part" + std::to_string(getpid());
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

bool CopyFile(const std::string &from, const std::string &to)
{
    std::string content;
    return ReadFile(from, content) && WriteFileAtomically(to, content);
}

std::string Sha256Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    return HexText::FromBytes(digest, length);
}

std::string ProgramFolder()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // /proc/self/exe resolves to the running program on Linux; "." is used when it cannot be read.
    return error ? std::string(".") : program.parent_path().string();
}

} // namespace

UpdatePublisher::UpdatePublisher(std::string updateFolder, std::string baseUrl,
                                 std::map<std::string, std::string> options)
    : m_updateFolder(std::move(updateFolder))
    , m_baseUrl(std::move(baseUrl))
    , m_options(std::move(options))
{
}

std::string UpdatePublisher::Option(const std::string &name, const std::string &fallback) const
{
    const auto it = m_options.find(name);
    return it == m_options.end() ? fallback : it->second;
}

bool UpdatePublisher::Publish(std::string &error)
{
    // Anything other than exactly "1" leaves publishing off.
    if (Option("publish", "0") != "1")
        return true; // nothing asked for
    const std::string folder = Option("from", ProgramFolder());
    const std::string version = Option("version", "2");
    // Versions whose number is zero or below are refused before any work is done.
    if (CIniFile::ToNumber(version) <= 0) {
        error = "bad version " + version;
        return false;
    }
    const std::string keyPath = Option("key", VANTRO_UPDATE_SIGNING_KEY_FILE);
    const std::vector<std::string> files = ProgramFiles(folder);
    std::error_code fileError;
    if (!fs::is_regular_file(fs::path(folder) / "vantro", fileError)) {
        error = "no client program in " + folder;
        return false;
    }
    // Packing the same files again would give the same package: it is kept
    // beside the program folder and reused by every content folder.
    const std::string stamp = Stamp(folder, files) + "key " + keyPath + "\n";
    // A sibling of the program folder, so every content folder served from the same program shares
    // one cache.
    const fs::path cache = (fs::path(folder) / ".." / "update-package-cache").lexically_normal();
    const std::string package = m_updateFolder + "/" + PackageName();
    const std::string signature = m_updateFolder + "/" + SignatureName();
    std::string cachedStamp;
    ReadFile((cache / "stamp").string(), cachedStamp);
    // Both copies must succeed for reuse. A half-present cache falls through to packing again.
    if (cachedStamp == stamp && CopyFile((cache / PackageName()).string(), package)
        && CopyFile((cache / SignatureName()).string(), signature)) {
            // reused as it is
    } else {
        if (!Pack(folder, files, error) || !Sign(keyPath, error))
            return false;
        fs::create_directories(cache, fileError);
        // A cache that cannot be refreshed only costs a repack next time, so publishing goes on.
        if (!CopyFile(package, (cache / PackageName()).string()) || !CopyFile(signature, (cache / SignatureName()).string())
            || !WriteFileAtomically((cache / "stamp").string(), stamp))
            std::fprintf(stderr, "vantro-demo-server: client package not kept in %s\n", cache.c_str());
    }
    if (!WriteManifest(version, keyPath, error))
        return false;
    std::string buildId;
    if (!CopyUpdater(folder, buildId, error))
        return false;
    return WriteVersionFile(version, buildId, error);
}

std::vector<std::string> UpdatePublisher::ProgramFiles(const std::string &folder) const
{
    std::vector<std::string> files;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // With the error_code overload, a missing folder yields no entries rather than an exception.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.empty() || name[0] == '.')
            continue;
        std::error_code same;
        // Comparing by file identity skips this server even under another name, and the name check
        // also skips a copy of it.
        if (!self.empty() && fs::equivalent(entry.path(), self, same))
            continue;
        if (name == "vantro-demo-server")
            continue;
        files.push_back(name);
    }
    // Sorting fixes the archive order and the stamp, so unchanged files give an identical stamp.
    std::sort(files.begin(), files.end());
    return files;
}

std::string UpdatePublisher::Stamp(const std::string &folder, const std::vector<std::string> &files) const
{
    std::ostringstream stamp;
    for (const std::string &name : files) {
        std::error_code error;
        const fs::path path = fs::path(folder) / name;
        // One line per file, as "name size ticks", so an edit that changes either size or time
        // shows up.
        stamp << name << ' ' << fs::file_size(path, error) << ' '
              << fs::last_write_time(path, error).time_since_epoch().count() << '\n';
    }
    return stamp.str();
}

bool UpdatePublisher::Pack(const std::string &folder, const std::vector<std::string> &files, std::string &error) const
{
    const std::string tar = ChildProcess::FindProgram("tar");
    if (tar.empty()) {
        error = "no tar program";
        return false;
    }
    const std::string part = m_updateFolder + "/" + PackageName() + ".part";
    // "gzip -1" favours speed over size. "--" keeps file names from being read as tar options.
    std::vector<std::string> arguments = {tar, "--use-compress-program=gzip -1", "-cf", part, "-C", folder, "--"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const std::string log = m_updateFolder + "/../publish.log";
    if (ChildProcess::Run(arguments, m_updateFolder, log) != 0) {
        std::remove(part.c_str());
        error = "the client package was not packed (see " + log + ")";
        return false;
    }
    // The package gets its published name only after tar succeeded, so a failed pack never
    // replaces a good package.
    if (std::rename(part.c_str(), (m_updateFolder + "/" + PackageName()).c_str()) != 0) {
        error = "the client package was not written";
        return false;
    }
    return true;
}

bool UpdatePublisher::Sign(const std::string &keyPath, std::string &error) const
{
    std::string package;
    if (!ReadFile(m_updateFolder + "/" + PackageName(), package)) {
        error = "the client package cannot be read";
        return false;
    }
    const std::string signature = PackageSignature::Sign(package, keyPath);
    // An empty signature is how PackageSignature::Sign reports that it could not sign with the
    // key.
    if (signature.empty()) {
        error = "the client package was not signed: no Ed25519 key in " + keyPath;
        return false;
    }
    if (!WriteFileAtomically(m_updateFolder + "/" + SignatureName(), signature)) {
        error = "the signature was not written";
        return false;
    }
    return true;
}

std::string UpdatePublisher::ManifestText(const std::string &version, const std::string &package)
{
    // For example: "[manifest]", "version=2", "package=vantro-client.tar.gz", "size=N",
    // "sha256=H", each on its own line. The signature is made over exactly this text, so any
    // change to the format alters what is signed.
    return "[manifest]\nversion=" + version + "\npackage=" + PackageName() + "\nsize="
        + std::to_string(package.size()) + "\nsha256=" + Sha256Hex(package) + "\n";
}

bool UpdatePublisher::WriteManifest(const std::string &version, const std::string &keyPath, std::string &error) const
{
    std::string package;
    if (!ReadFile(m_updateFolder + "/" + PackageName(), package)) {
        error = "the client package cannot be read";
        return false;
    }
    const std::string manifest = ManifestText(version, package);
    const std::string signature = PackageSignature::Sign(manifest, keyPath);
    if (signature.empty()) {
        error = "the manifest was not signed: no Ed25519 key in " + keyPath;
        return false;
    }
    // The manifest is written before its signature; each file is replaced in one step.
    if (!WriteFileAtomically(m_updateFolder + "/" + ManifestName(), manifest)
        || !WriteFileAtomically(m_updateFolder + "/" + ManifestSignatureName(), signature)) {
        error = "the manifest was not written";
        return false;
    }
    return true;
}

bool UpdatePublisher::CopyUpdater(const std::string &folder, std::string &buildId, std::string &error) const
{
    std::string updater;
    if (!ReadFile(folder + "/Updater", updater)) {
        error = "no updater program in " + folder;
        return false;
    }
    // The first 16 hex digits of the updater's SHA-256 serve as its build id, so any change to the
    // updater gives a new id.
    buildId = Sha256Hex(updater).substr(0, 16);
    if (!WriteFileAtomically(m_updateFolder + "/Updater", updater)) {
        error = "the updater program was not copied";
        return false;
    }
    return true;
}

bool UpdatePublisher::WriteVersionFile(const std::string &version, const std::string &buildId,
                                       std::string &error) const
{
    CIniFile ini(m_updateFolder + "/ver.ini");
    // Loading first keeps the other keys and sections already in ver.ini.
    ini.Load();
    // m_baseUrl must end in "/". Base B gives, for example, B + "update/vantro-client.tar.gz".
    const std::string address = m_baseUrl + "update/";
    ini.Set("update", "VERSION", version);
    // Address of the updater program; its build, which tells clients whether
    // theirs is current; its file name.
    ini.Set("update", "updateFile", address + "Updater;" + buildId + ";Updater");
    ini.Set("update", "packageFile", address + PackageName());
    ini.Set("update", "packageSignature", address + SignatureName());
    ini.Set("update", "packageManifest", address + ManifestName());
    ini.Set("update", "manifestSignature", address + ManifestSignatureName());
    const std::string part = m_updateFolder + "/ver.ini.part";
    // Saved to a side file and renamed, so a reader never sees half a ver.ini.
    ini.SetPath(part);
    if (!ini.Save() || std::rename(part.c_str(), (m_updateFolder + "/ver.ini").c_str()) != 0) {
        error = "ver.ini was not written";
        return false;
    }
    return true;
}
