#pragma once

#include <QScopedPointer>
#include <QString>

class QSharedMemory;

// One running client per desktop: the first process holds a one-byte shared
// memory segment "vantro_player"; a later one hands its file to the first by a
// datagram to 127.0.0.1:54330 and ends.
class SingleInstance
{
public:
    static constexpr quint16 kHandOverPort = 54330;

    SingleInstance();
    ~SingleInstance();

    // True when this process now holds the segment.
    bool Claim();
    // Releases the segment (the restart after logging out needs it free).
    void Release();

    // The datagram for a candidate path: the path in UTF-8 when something
    // exists there, else one zero byte.
    static QByteArray HandOverDatagram(const QString &candidatePath);
    // Sends it to the running instance; false when it could not be sent.
    static bool SendHandOver(const QString &candidatePath);

private:
    QScopedPointer<QSharedMemory> m_segment;
};
