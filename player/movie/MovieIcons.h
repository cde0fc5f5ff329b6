#pragma once

#include <QIcon>

#include <functional>

class QPainter;

// The control bar's pictures, drawn light for its dark bar. The style's own
// media icons are dark glyphs meant for light toolbars and vanish there.
class MovieIcons
{
public:
    enum Glyph {
        Play,
        Pause,
        Stop,
        Previous,
        Next,
        Backward,
        Forward,
        Volume,
        Muted,
        Folder,
        FullScreen,
        LeaveFullScreen,
    };

    // Side of the square the bar shows them at.
    static constexpr int kSize = 18;

    // Drawn on each call: the bar asks only when a state changes, and no
    // picture outlives the application this way.
    static QIcon Icon(Glyph glyph);
    // A picture of the bar's size, sharp on dense screens: `draw` paints in
    // kSize units with antialiasing on.
    static QIcon Drawn(const std::function<void(QPainter &)> &draw);
};
