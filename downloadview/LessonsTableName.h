#pragma once

#include <QWidget>

class QLabel;

// Name cell of a class header row, with a red dot while the class holds a
// lesson not watched yet.
class LessonsTableName : public QWidget
{
    Q_OBJECT
public:
    LessonsTableName(const QString &text, bool hasNew, QWidget *parent = nullptr);

    void SetHasNew(bool hasNew);
    bool HasNew() const { return m_hasNew; }
    QString Text() const;

private:
    QLabel *m_label;
    bool m_hasNew = false;
};
