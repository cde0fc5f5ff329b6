#pragma once

#include <QWidget>

class QLabel;

// First cell of a table row: a class icon on a class header row, a tree
// connector (middle or last of its class) on a video row.
class LessonsTableNumberItem : public QWidget
{
    Q_OBJECT
public:
    LessonsTableNumberItem(const QString &text, const QString &iconText, bool classLook, bool last,
                           QWidget *parent = nullptr);

    bool IsClassLook() const { return m_classLook; }
    bool IsLast() const { return m_last; }

private:
    QLabel *m_labelText;
    QLabel *m_labelIco;
    bool m_classLook;
    bool m_last;
};
