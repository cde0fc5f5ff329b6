#pragma once

#include <QString>

#include <functional>

class QWidget;

// Makes the main window's three top-level pages ("lessons", "player",
// "user"). The folders that own the real pages link after this one, so they
// hand their maker in here (from main) instead of the main window including
// them; a name without a maker gets a PlaceholderPage.
class TopPageFactory
{
public:
    using Maker = std::function<QWidget *(QWidget *parent)>;

    static void SetMaker(const QString &name, Maker maker);
    static void ClearMakers();
    static QWidget *Create(const QString &name, QWidget *parent);
};
