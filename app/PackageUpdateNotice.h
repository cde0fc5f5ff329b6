#pragma once

#include <QString>

class QMessageBox;

// Tells the student that the update server lists a newer version and that
// this copy, which the system's package manager installed, is upgraded
// through the package manager, naming the package. The updater library
// decides when (once per version, and at every manual check); this shows it
// without blocking, over the main window (above the login dialog before the
// main window exists). One notice at a time: a later one replaces the text of
// a notice still open.
class PackageUpdateNotice
{
public:
    static QString Caption();
    // `version` is the update server's VERSION; 0 when it is not known.
    static QString Text(int version);
    static QString PackageName();

    // On the GUI thread. Returns the notice shown (deleted when closed).
    static QMessageBox *Show(int version);
};
