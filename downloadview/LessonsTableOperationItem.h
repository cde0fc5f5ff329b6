#pragma once

#include <QWidget>

class QPushButton;

// Last cell of a video row: up to three borderless buttons (play or pause or
// resume, an icon, delete). Every click is reported with the clicked button.
class LessonsTableOperationItem : public QWidget
{
    Q_OBJECT
public:
    LessonsTableOperationItem(const QString &firstText, const QString &secondText, const QString &iconPath,
                              const QString &imagePath, QWidget *parent = nullptr);

    // An empty text hides its button; a non-empty image path draws the second
    // button as that picture, showing its text only while hovered.
    void SetTexts(const QString &firstText, const QString &secondText, const QString &iconPath,
                  const QString &imagePath);

signals:
    void ctrlClicked(QObject *object);

private:
    QPushButton *m_buttonFirst;
    QPushButton *m_buttonIcon;
    QPushButton *m_buttonSecond;
};
