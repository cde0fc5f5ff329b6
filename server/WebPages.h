#pragma once

#include "server/RequestGuard.h"

#include <map>
#include <string>

class MediaFactory;
class SchoolDatabase;

// The school's web pages (area "html") and the site pages. Plain HTML, CSS and
// ES5 script for the client's web engine; the script calls the client's bridge
// object `JsExtObj` when it is there and does without it in a browser.
class WebPages
{
public:
    WebPages(SchoolDatabase &database, MediaFactory &media)
        : m_database(database)
        , m_media(media)
    {
    }

    // `query` holds the page's own extra parameters (outside the token), such
    // as "read=3" on the notices page; `token` is the page's token, reused in
    // its links so that a page can reload itself.
    std::string Render(const std::string &page, const RequestGuard::Outcome &caller, const std::string &token,
        const std::map<std::string, std::string> &query);

    static bool IsPage(const std::string &page);
    static std::string Refused(const std::string &message);
    static std::string Help();
    static std::string GetPassword();
    static std::string Register();

    static std::string Escape(const std::string &text);
    static std::string UrlEncode(const std::string &text);

private:
    std::string Home(const RequestGuard::Outcome &caller);
    std::string Notice(
        const RequestGuard::Outcome &caller, const std::string &token, const std::string &read);
    std::string Notes(
        const RequestGuard::Outcome &caller, const std::string &token, const std::string &newNote);
    std::string Users(const RequestGuard::Outcome &caller);

    SchoolDatabase &m_database;
    MediaFactory &m_media;
};
