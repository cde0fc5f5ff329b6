/*
 * Reads a movie's settings from its bytes. The first line must equal Signature() once trimmed, and
 * each later "name=value" line may set one of four settings. The settings are built in a local
 * copy, so the caller's definition is written only after the signature matched. Blank lines, '#'
 * lines, lines with no name before '=' and unknown names are skipped. A value that does not
 * convert, or is out of range, leaves the previous value.
 */
#include "player/movie/MovieDefinition.h"

#include <QDebug>
#include <QList>

const QByteArray &MovieDefinition::Signature()
{
    static const QByteArray signature("VANTRO-MOVIE 1");
    return signature;
}

bool MovieDefinition::Parse(const QByteArray &bytes, MovieDefinition &definition)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != Signature()) {
        qDebug() << "Movie: not a movie file," << bytes.size() << "bytes";
        return false;
    }
    MovieDefinition parsed;
    for (int index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines.at(index).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        bool ok = false;
        // A later valid line for a name overrides an earlier one. "readahead-seconds=60" followed
        // by "readahead-seconds=0" leaves 60, because 0 fails the check.
        if (name == "readahead-seconds") {
            const int seconds = value.toInt(&ok);
            if (ok && seconds > 0)
                parsed.readAheadSeconds = seconds;
        } else if (name == "watermark-interval") {
            const int interval = value.toInt(&ok);
            if (ok && interval >= 1000)
                parsed.watermarkIntervalMs = interval;
        } else if (name == "watermark-opacity") {
            const double opacity = value.toDouble(&ok);
            if (ok && opacity >= 0 && opacity <= 1)
                parsed.watermarkOpacity = opacity;
        } else if (name == "controls-hide-delay") {
            const int delay = value.toInt(&ok);
            if (ok && delay >= 100)
                parsed.controlsHideDelayMs = delay;
        }
    }
    definition = parsed;
    return true;
}
