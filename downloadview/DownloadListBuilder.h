#pragma once

#include <QObject>
#include <QSet>

class DownloadTableModel;

// Feeds the download table's model over time: the download list is read at
// once and its rows are then built two a 1 ms tick; records changed by live
// updates are shown together on the next turn of the event loop, so a
// second's updates for thousands of rows cost one repaint of what is in sight.
class DownloadListBuilder : public QObject
{
    Q_OBJECT
public:
    explicit DownloadListBuilder(DownloadTableModel *model, QObject *parent = nullptr);
    ~DownloadListBuilder() override;

    // Reads every unfinished video into the model (row 0 a spacer) and starts building.
    void Build();
    void Stop();
    bool IsBuilding() const { return m_buildTimer != -1; }
    // A row whose record changed: shown with the others soon.
    void ShowLater(int row);
    // Forgets rows waiting to be shown (their numbers change or go).
    void Forget();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void showChanged();

    DownloadTableModel *m_model;
    int m_buildTimer = -1;
    int m_showTimer = -1;
    int m_firstChanged = -1;
    int m_lastChanged = -1;
};
