#pragma once

#include <QString>
#include <QVariantMap>

// The stored VideoList row of a video with every column, or an empty map.
QVariantMap StoredVideoRow(const QString &videoId);
