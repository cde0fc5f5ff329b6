#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What the main window needs from the program around it: the hand-over of
// files from a later start and the updater library. The program hands them
// over at start-up, before the window is made; the window itself never
// reaches up to the program's own classes. Unset functions mean the service
// is not there (no hand-over port published, no updater library).
struct MainWidgetServices {
    // The port later starts of this account send their file to first.
    quint16 handOverPort = 0;
    // Tells later starts where this window listens when it had to take another port.
    std::function<void(quint16 port)> publishHandOverPort;
    // The file a received datagram asks for, empty when it names none.
    std::function<QString(const QByteArray &datagram)> handOverPath;
    // How to name to the student a datagram's file that cannot be played
    // (bytes that are not text are marked), empty when it names none.
    std::function<QString(const QByteArray &datagram)> handOverShownName;
    // The user id holding a loopback UDP port, -1 when unknown (for the log).
    std::function<int(quint16 port)> portOwner;
    // Asks the updater library to check now; false when there is no library.
    std::function<bool()> updateNow;

    static void Set(const MainWidgetServices &services);
    static const MainWidgetServices &Current();
};
