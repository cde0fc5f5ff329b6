/*
 * Keeps one client per account. Claim either creates a three-byte shared memory segment keyed by
 * user id, or reads the running client's hand-over port from it and reports that another copy
 * runs. The holder is kept in g_holder, so the static PublishHandOverPort can write the listening
 * port into bytes 1 and 2. A later start turns its path into a datagram with HandOverDatagram and
 * sends it with SendHandOverDatagram, which first checks /proc/net/udp for the port's owner. The
 * receiver reads the datagram with HandOverPath and HandOverShownName.
 */
#include "app/SingleInstance.h"

#include "core/AppPaths.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QSharedMemory>
#include <QTextCodec>
#include <QUdpSocket>

#include <algorithm>
#include <unistd.h>

namespace {
// Byte 0 is kept zero as the one-byte segment always was; bytes 1 and 2 hold
// the hand-over port (big-endian), zero meaning 54330.
constexpr int kSegmentSize = 3;

// The instance whose Claim created the segment. Release and the destructor clear it, so the static
// publisher never writes through an object that has gone.
SingleInstance *g_holder = nullptr;

quint16 portIn(const QSharedMemory &segment)
{
    if (segment.size() < kSegmentSize)
        return 0; // a segment of an earlier client
    const auto *bytes = static_cast<const unsigned char *>(segment.constData());
    // Big-endian: bytes 0x01 and 0x2C give port 300 (1 << 8 | 44).
    return quint16(bytes[1] << 8 | bytes[2]);
}
} // namespace

SingleInstance::SingleInstance()
    : m_segment(new QSharedMemory(SegmentKey()))
{
}

SingleInstance::~SingleInstance()
{
    if (g_holder == this)
        g_holder = nullptr;
}

QString SingleInstance::SegmentKey()
{
    return QStringLiteral("vantro_player_") + QString::number(::getuid());
}

bool SingleInstance::Claim()
{
    // A segment left behind by a crashed client vanishes when its last user
    // detaches: attaching and detaching clears it before we try to create.
    for (int i = 0; i < 2; ++i) {
        if (m_segment->attach(QSharedMemory::ReadOnly))
            m_segment->detach();
    }
    // Two attempts cover a holder that ends between create and attach; if the segment changes
    // again, the loop falls through to running without it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_segment->create(kSegmentSize, QSharedMemory::ReadWrite)) {
            m_segment->lock();
            // Zeroed under the lock, so a reader sees port 0, taken as the default port, until
            // PublishHandOverPort writes one.
            std::fill_n(static_cast<char *>(m_segment->data()), kSegmentSize, '\0');
            m_segment->unlock();
            g_holder = this;
            return true;
        }
        if (m_segment->error() != QSharedMemory::AlreadyExists) {
            qDebug() << "single instance: cannot create the segment" << SegmentKey() << m_segment->errorString()
                     << "- no other copy can be told apart, so this one runs without it";
            return true;
        }
        if (m_segment->attach(QSharedMemory::ReadOnly)) {
            m_segment->lock();
            const quint16 port = portIn(*m_segment);
            m_segment->unlock();
            m_segment->detach();
            // A stored zero means the holder has not published a port yet, so the default 54330 is
            // used.
            m_runningClientPort = port ? port : kHandOverPort;
            qDebug() << "single instance: this account's client is running; hand-over port" << m_runningClientPort;
            return false;
        }
        if (m_segment->error() != QSharedMemory::NotFound) {
            // Only someone else's segment can exist and refuse us.
            qDebug() << "single instance: the segment" << SegmentKey() << "exists but cannot be attached ("
                     << m_segment->errorString() << ") - not ours, so this copy runs without it";
            return true;
        }
        // It went away between the two calls: its client just ended; try again.
    }
    qDebug() << "single instance: the segment keeps changing; this copy runs without it";
    return true;
}

void SingleInstance::Release()
{
    if (g_holder == this)
        g_holder = nullptr;
    if (m_segment->isAttached())
        m_segment->detach();
}

void SingleInstance::PublishHandOverPort(quint16 port)
{
    if (!g_holder || !g_holder->m_segment->isAttached() || g_holder->m_segment->size() < kSegmentSize)
        return;
    QSharedMemory &segment = *g_holder->m_segment;
    segment.lock();
    auto *bytes = static_cast<unsigned char *>(segment.data());
    bytes[1] = uchar(port >> 8);
    bytes[2] = uchar(port & 0xff);
    segment.unlock();
    qDebug() << "single instance: hand-overs of this account go to port" << port;
}

QByteArray SingleInstance::HandOverDatagram(const QString &candidatePath)
{
    if (!candidatePath.isEmpty() && !candidatePath.contains(QChar(0)))
        return candidatePath.toUtf8();
    // A path holding a zero byte cannot be sent as its bytes, so it goes as the lone zero byte
    // that means no path.
    return QByteArray(1, '\0');
}

QString SingleInstance::HandOverShownName(const QByteArray &datagram)
{
    if (datagram.isEmpty() || datagram == QByteArray(1, '\0'))
        return QString();
    QString shown = QString::fromUtf8(datagram.constData(), datagram.size());
    // Zero bytes become the same replacement character that fromUtf8 gives undecodable bytes, so
    // the name shows where something was unreadable.
    shown.replace(QChar(0), QChar::ReplacementCharacter);
    return shown;
}

QString SingleInstance::HandOverPath(const QByteArray &datagram)
{
    if (datagram.isEmpty() || datagram.contains('\0'))
        return QString();
    // ConverterState counts bad and unfinished sequences, which a plain fromUtf8 would silently
    // replace; either count rejects the datagram.
    QTextCodec::ConverterState state;
    const QString path = QTextCodec::codecForName("UTF-8")->toUnicode(datagram.constData(), datagram.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        qDebug() << "hand-over datagram is not UTF-8; ignored";
        return QString();
    }
    return path;
}

bool SingleInstance::SendHandOver(const QString &candidatePath, quint16 port)
{
    return SendHandOverDatagram(HandOverDatagram(candidatePath), port);
}

bool SingleInstance::SendHandOverDatagram(const QByteArray &datagram, quint16 port)
{
    const int owner = LoopbackUdpPortOwner(port);
    // When the owner cannot be told (-1), the datagram is still sent.
    if (owner >= 0 && uid_t(owner) != ::getuid()) {
        // Another account's client: our file must not open in someone else's window.
        qDebug() << "hand-over not sent: port" << port << "belongs to user id" << owner;
        return false;
    }
    QUdpSocket socket;
    const qint64 sent = socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
    // A failed write returns -1 and a short one fewer bytes; both count as not sent.
    if (sent != datagram.size()) {
        qDebug() << "hand-over datagram not sent" << socket.errorString();
        return false;
    }
    return true;
}

int SingleInstance::LoopbackUdpPortOwner(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // /proc/net/udp shows ports as four uppercase hex digits, so port 54330 is looked for as D43A.
    const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    table.readLine(); // column titles
    while (!table.atEnd()) {
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8)
            continue;
        const QList<QByteArray> local = fields.at(1).split(':');
        if (local.size() != 2 || local.at(1) != wanted)
            continue;
        if (local.at(0) == "0100007F" || local.at(0) == "00000000")
            return fields.at(7).toInt();
    }
    return -1;
}
