#pragma once

#include <map>
#include <string>
#include <vector>

// Publishes the client package for the update service: an archive of the
// program folder's files (everything but this server), a signed manifest
// that binds the version to the archive's digest, the updater program, and
// their addresses in the update folder's "ver.ini" under a version newer than
// a fresh install's. The archive's own detached signature is still published
// for updater programs that predate the manifest.
//
// Options ("--update-NAME VALUE"): publish 1 turns it on (a fresh school
// publishes nothing, so tests of other parts are never offered an update);
// from DIR packs that folder instead of this program's; version N publishes
// N (default 2); key PATH signs with that private key instead of the build's.
class UpdatePublisher
{
public:
    UpdatePublisher(std::string updateFolder, std::string baseUrl, std::map<std::string, std::string> options);

    // True when published or not asked for; false with the reason when
    // publishing failed (the server runs on without a package then).
    bool Publish(std::string &error);

    static std::string PackageName() { return "vantro-client.tar.gz"; }
    static std::string SignatureName() { return PackageName() + ".sig"; }
    // The signed statement the updater program acts on: the version together
    // with the package's name, size and SHA-256, and its Ed25519 signature.
    static std::string ManifestName() { return "vantro-client.manifest"; }
    static std::string ManifestSignatureName() { return ManifestName() + ".sig"; }
    static std::string ManifestText(const std::string &version, const std::string &package);

private:
    std::string Option(const std::string &name, const std::string &fallback) const;
    std::vector<std::string> ProgramFiles(const std::string &folder) const;
    std::string Stamp(const std::string &folder, const std::vector<std::string> &files) const;
    bool Pack(const std::string &folder, const std::vector<std::string> &files, std::string &error) const;
    bool Sign(const std::string &keyPath, std::string &error) const;
    bool CopyUpdater(const std::string &folder, std::string &buildId, std::string &error) const;
    bool WriteManifest(const std::string &version, const std::string &keyPath, std::string &error) const;
    bool WriteVersionFile(const std::string &version, const std::string &buildId, std::string &error) const;

    std::string m_updateFolder;
    std::string m_baseUrl;
    std::map<std::string, std::string> m_options;
};
