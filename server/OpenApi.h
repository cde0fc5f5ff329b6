#pragma once

#include "server/JsonText.h"
#include "server/RequestGuard.h"

#include <string>

class MediaFactory;
class SchoolDatabase;

// The programming interface (area "Open"): one reply envelope per action,
// {"Code", "Message", "Data"}, for a request whose token was accepted.
class OpenApi
{
public:
    OpenApi(SchoolDatabase &database, MediaFactory &media)
        : m_database(database)
        , m_media(media)
    {
    }

    static Json Envelope(const std::string &code, const std::string &message);
    static Json Envelope(const std::string &code, const std::string &message, Json data);

    Json Handle(const std::string &action, const RequestGuard::Outcome &caller);

private:
    Json UserLogin(const RequestGuard::Outcome &caller);
    Json GetClassList();
    Json GetVideoRecord(const RequestGuard::Outcome &caller);
    Json UpdateVideoRecord(const RequestGuard::Outcome &caller);
    Json GetVideo(const RequestGuard::Outcome &caller);

    SchoolDatabase &m_database;
    MediaFactory &m_media;
};
