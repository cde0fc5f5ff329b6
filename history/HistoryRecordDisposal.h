#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

// Frees records on a worker thread. Tens of thousands of records are
// hundreds of thousands of small blocks; freeing them on the GUI thread
// would stall the window just as the student leaves the page.
class HistoryRecordDisposal
{
public:
    static void Later(QVector<QVariantMap> &&records);
    static void Later(QVariantList &&records);
    // Video id → share watched, as many as the records.
    static void Later(QHash<QString, int> &&percents);
};
