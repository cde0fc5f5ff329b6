#pragma once

#include <QString>

// One call the movie makes to the page, read from its "<invoke>" text.
struct MovieCall {
    enum class Kind {
        Ignored,     // not well-formed, not an invoke, or a name the page does not handle
        PlayerReady, // "playerReady"
        Click,       // "onClickJsFunc" with its first argument in `argument` (lower case)
    };
    Kind kind = Kind::Ignored;
    QString argument;

    static MovieCall Parse(const QString &request);
};
