#pragma once

#include <QImage>
#include <QScopedPointer>
#include <QVariantMap>
#include <QWidget>

namespace Ui {
class RecordItemWidget;
}

// One watched video in the history: its picture with a thin progress bar,
// its title and "观看到N%". Clicking the picture plays the video from where
// it was left. The whole record rides along as the property "info".
class RecordItemWidget : public QWidget
{
    Q_OBJECT
public:
    RecordItemWidget(QWidget *parent, const QString &title, const QString &picturePath, int progress);
    // The designed size of every tile (the form's fixed size).
    static constexpr QSize kSize = QSize(230, 230);
    ~RecordItemWidget() override;

    // Shows another record: its title, progress, the share really watched
    // (see SetCoverage; the record's own "covered" wins) and "info", no
    // picture yet (a tile is reused for the cells that scroll into view).
    void ShowRecord(const QVariantMap &record, int coveredPercent = -1);

    // Hands the picture file to the picture area (which deletes a file that
    // does not load).
    void SetPicture(const QString &path);
    bool HasPicture() const;
    // The picture as shown (scaled to the picture area), to show it again
    // without reading the file.
    QImage Picture() const;
    void SetPictureImage(const QImage &image);
    // The play sign over the picture, shown while the pointer rests on it.
    bool IsPlaySignShown() const;
    // The share of the video really watched (percent, below 0: not known):
    // "已看完" from the watched mark on, "看过N%" below it.
    void SetCoverage(int percent);

public slots:
    // Shows the player page and plays the record's video there.
    void ViewClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScopedPointer<Ui::RecordItemWidget> m_ui;
};
