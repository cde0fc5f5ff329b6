#pragma once

#include "player/movie/MovieHost.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A resource handler for tests and benchmarks that serves the movie the way
// the player page does: the skin from the resources at once, and a local
// video file named by its hexadecimal "file" address from a worker thread,
// from the byte given by "?start=". It counts its transfers.
class MovieTestServer
{
public:
    MovieTestServer();
    ~MovieTestServer();
    MovieTestServer(const MovieTestServer &) = delete;
    MovieTestServer &operator=(const MovieTestServer &) = delete;

    MovieHost::ResourceHandler Handler();
    // Addresses for which `refuse` answers true are answered Failed.
    void SetRefusal(std::function<bool(const QString &address)> refuse);

    QStringList Addresses() const;
    int ActiveTransfers() const;
    int FinishedTransfers() const;

    static QString FileAddress(const QString &path);
    static QString FlashVars(const QString &path, int startSeconds = 0, const QString &nickName = QString(),
        bool autostart = true);
    static QByteArray MovieBytes(int readAheadSeconds = 2);
    // A test video made by ffmpeg: a moving pattern with a tone, a key frame
    // every second.
    static bool MakeVideo(const QString &path, int seconds, const QString &size = QStringLiteral("320x240"),
        int bitRateKbit = 300);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
