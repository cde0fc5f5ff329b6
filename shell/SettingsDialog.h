#pragma once

#include <QDialog>
#include <QLatin1String>
#include <QList>
#include <QPoint>
#include <QScopedPointer>

class QAbstractButton;
class QLineEdit;
class FramelessDialogDrag;

namespace Ui {
class SettingsDialog;
}

// The student's settings: start with the desktop, stay on top, notices, what
// closing the main window does, the video folder and speed limits, the file
// association and the player hot keys (the six and the study tools' three).
// It edits the "settings_" application values and keeps them only through OK
// or Apply.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // tabName "normal" or "download" opens on that tab; any other name leaves
    // no tab checked and the first page shown.
    SettingsDialog(QWidget *parent, const QString &tabName);
    ~SettingsDialog() override;

    // The text a key combination (x: modifiers, y: key code) is shown as, or
    // empty text when the key has no name.
    static QString CombinationText(const QPoint &combination);
    // Property of each hot-key editor holding its current combination.
    static const char *const kPressKeyProperty;

public slots:
    void ButtonClose();
    void ButtonCancel();
    void ButtonOk();
    void ButtonApply();
    void ButtonSwitch();
    void ButtonReverNormal();
    void Rejected();
    void Accepted();
    void ButtonCacheBrowser();
    void SpeedLimitStateChanged(int state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tab {
        QAbstractButton *button;
        QWidget *page;
    };
    struct HotKeyEditor {
        QLineEdit *edit;
        QLatin1String setting;
    };

    void switchTab(QAbstractButton *button);
    void load();
    void showSettings();
    void save();
    void showCombination(QLineEdit *edit, const QPoint &combination);
    static int speedFromText(const QString &text);

    QScopedPointer<Ui::SettingsDialog> m_ui;
    FramelessDialogDrag *m_drag;
    QList<Tab> m_tabs;
    QList<HotKeyEditor> m_hotKeys;
};
