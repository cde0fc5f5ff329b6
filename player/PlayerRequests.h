#pragma once

#include <QString>

// The requests the player page sends to the movie (ExternalInterface
// "<invoke>" texts) and the reading of the movie's replies.
class PlayerRequests
{
public:
    static QString Seek(int seconds);
    static QString Position();
    static QString State();
    static QString Play();
    static QString Pause();
    static QString Stop();
    // The name is escaped: a "<" or "&" in it must not break the request.
    static QString NickName(const QString &nickName);

    // Whole seconds of a "<number>" reply (fraction cut off), 0 when the reply
    // holds none.
    static int ParsePosition(const QString &reply);
    // The "<string>" of a reply in upper case ("PLAYING"), empty when none.
    static QString ParseState(const QString &reply);
};
