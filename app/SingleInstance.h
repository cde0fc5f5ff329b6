#pragma once

#include <QScopedPointer>
#include <QString>

class QSharedMemory;

// One running client per student account: the first process holds a small
// shared memory segment whose key carries the user id; a later start of the
// same account hands its file to the first by a datagram to 127.0.0.1 (port
// 54330, or the port the running client wrote into its segment because
// another account's client holds 54330) and ends.
class SingleInstance
{
public:
    static constexpr quint16 kHandOverPort = 54330;

    SingleInstance();
    ~SingleInstance();

    // "vantro_player_<uid>": students sharing a computer never meet here.
    static QString SegmentKey();

    // True when this process is to run as the client: it now holds the
    // segment, or the segment could not be used at all (then it runs without
    // one, logged). False when another client of this account runs.
    bool Claim();
    // Releases the segment (the restart after logging out needs it free).
    void Release();

    // Where the running client of this account listens, as Claim found it.
    quint16 RunningClientPort() const { return m_runningClientPort; }

    // Called by the window that listens for hand-overs: later starts of this
    // account send to this port. Does nothing when this process holds no segment.
    static void PublishHandOverPort(quint16 port);

    // The datagram for a candidate path: the path in UTF-8, also when nothing
    // is there (the running client tells the student which file it could not
    // open); one zero byte when there is no path.
    static QByteArray HandOverDatagram(const QString &candidatePath);
    // What a received datagram asks for: the path it carries, or empty for
    // the zero byte and for bytes that cannot name a file (not UTF-8, a zero
    // byte inside). Anything on the machine can send to the port.
    static QString HandOverPath(const QByteArray &datagram);
    // The name to show when a datagram asks for something that cannot be
    // played: its bytes read as UTF-8 with anything unreadable (and a zero
    // byte) marked. Empty for the zero byte and for nothing.
    static QString HandOverShownName(const QByteArray &datagram);
    // Sends it to the running client of this account at the port (see
    // RunningClientPort); false when it could not be sent or the port belongs
    // to another account's client.
    static bool SendHandOver(const QString &candidatePath, quint16 port = kHandOverPort);
    // The same for a datagram made already (a name that is not UTF-8 goes
    // as its bytes).
    static bool SendHandOverDatagram(const QByteArray &datagram, quint16 port = kHandOverPort);

    // The user id owning the UDP socket bound to 127.0.0.1 (or any address)
    // at the port, -1 when none is (or it cannot be told).
    static int LoopbackUdpPortOwner(quint16 port);

private:
    QScopedPointer<QSharedMemory> m_segment;
    quint16 m_runningClientPort = kHandOverPort;
};
