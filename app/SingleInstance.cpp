#include "app/SingleInstance.h"

#include "core/AppPaths.h"

#include <QDebug>
#include <QHostAddress>
#include <QSharedMemory>
#include <QUdpSocket>

SingleInstance::SingleInstance()
    : m_segment(new QSharedMemory(QStringLiteral("vantro_player")))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim()
{
    // A segment left behind by a crashed client vanishes when its last user
    // detaches: attaching and detaching clears it before we try to create.
    for (int i = 0; i < 2; ++i) {
        if (m_segment->attach(QSharedMemory::ReadOnly))
            m_segment->detach();
    }
    if (m_segment->create(1, QSharedMemory::ReadWrite))
        return true;
    qDebug() << "single instance: segment held by another client" << m_segment->errorString();
    return false;
}

void SingleInstance::Release()
{
    if (m_segment->isAttached())
        m_segment->detach();
}

QByteArray SingleInstance::HandOverDatagram(const QString &candidatePath)
{
    if (FileExists(candidatePath))
        return candidatePath.toUtf8();
    return QByteArray(1, '\0');
}

bool SingleInstance::SendHandOver(const QString &candidatePath)
{
    QUdpSocket socket;
    const QByteArray datagram = HandOverDatagram(candidatePath);
    const qint64 sent = socket.writeDatagram(datagram, QHostAddress::LocalHost, kHandOverPort);
    if (sent != datagram.size()) {
        qDebug() << "hand-over datagram not sent" << socket.errorString();
        return false;
    }
    return true;
}
