#pragma once

#include <QIcon>

// The study buttons' pictures, drawn light like the rest of the bar's.
class MovieStudyIcons
{
public:
    enum Glyph {
        Note,
        Loop,
    };

    static QIcon Icon(Glyph glyph);
};
