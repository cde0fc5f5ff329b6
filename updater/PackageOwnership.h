#pragma once

#include <string>

// Whether the system's package manager owns a program folder. Such a folder
// is replaced only by the package manager: the watcher then announces new
// versions instead of starting the updater program, which could not replace
// the files (and should not).
class PackageOwnership
{
public:
    // The client's package, as packaging/CMakeLists.txt names it.
    static constexpr const char *kPackageName = "vantro";

    // dpkg knows the folder's client program as a file of the package, or
    // the folder belongs to root and this account cannot write to it.
    static bool IsPackageManaged(const std::string &programDirectory);

    static bool ListedByDpkg(const std::string &programDirectory);
    static bool OwnedByRootAndReadOnly(const std::string &programDirectory);
};
