/*
 * Exercises the settings dialog from end to end: opening on a tab, showing stored values, saving
 * through OK or Apply, dropping changes through Cancel or Close, reading speed texts, capturing
 * hot keys, restoring defaults, choosing the cache folder and dragging the frameless window. For
 * each test function, init builds a fresh TestEnvironment and fills the user store with defaults.
 * Each test then writes any values it needs and only afterwards constructs the dialog, because the
 * dialog shows what the store holds when it is built. Controls are found by object name through
 * child<> and pressed with ClickChild, and results are read back with UserValue for the store and
 * AppValue for the application values. A hot key is a QPoint with the modifiers in x and the key
 * code in y.
 */
#include "core/AppValues.h"
#include "platform/AutoStart.h"
#include "platform/FileAssociation.h"
#include "shell/HotKeyNames.h"
#include "shell/SettingsDialog.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopedPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Order matters: index i of this list pairs with entry i of the page list in
// tabButtonsSwitchPages.
const QStringList kTabButtons = {"buttonNormal", "buttonDownload", "buttonLink", "buttonHot"};
// Parallel to kHotKeySettings by index: editor i edits the stored value named by entry i there,
// and loops in the tests walk both lists with one index.
const QStringList kHotKeyEditors = {"editPlayPause", "editStop", "editFF", "editFB", "editFF30", "editFB30"};
const QStringList kHotKeySettings = {"settings_playpause", "settings_stop", "settings_ff",
                                     "settings_fb", "settings_ff30", "settings_fb30"};

// Packs a binding the way the dialog's "presskey" property and the stored hot keys hold it. For
// example, key(Qt::ControlModifier, Qt::Key_X) gives QPoint(0x04000000, 0x58). Modifiers are cast
// to int, so they must fit in an int.
QPoint key(Qt::KeyboardModifiers modifiers, int code)
{
    return QPoint(int(modifiers), code);
}
} // namespace

// The settings dialog against a real user database in a temporary folder,
// with the settings cycle run the way a login runs it.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init before every test function and before every data row, so no state carries
    // over from one row to the next.
    void init();
    void cleanup();

    void opensOnNamedTab_data();
    void opensOnNamedTab();
    void tabButtonsSwitchPages();
    void loadShowsStoredValues();
    void okSavesEveryControlToTheUserStore();
    void cancelAndCloseDropChanges_data();
    void cancelAndCloseDropChanges();
    void applySavesAndStaysOpen();
    void speedTextsAreSavedAsNumbers_data();
    void speedTextsAreSavedAsNumbers();
    void speedLimitBoxEnablesTheEdits();
    void keyCapture_data();
    void keyCapture();
    void storedKeyWithoutNameSurvivesSaving();
    void hotKeyEditorsTakeNoDroppedText();
    void keyNameTable_data();
    void keyNameTable();
    void restoreDefaultsShowsThemUntilOk();
    void restoreDefaultsDroppedByCancel();
    void folderChooserFillsThePathOnly();
    void draggedFromAnyFreeSpot();
    void studyHotKeysRecordedLikeTheSix();

private:
    // Owns the temporary folders and the user database. It is replaced in init and released in
    // cleanup, so each test sees an empty environment.
    QScopedPointer<TestEnvironment> m_env;
};

// Order matters. The environment must exist before UseUser so the user's store lands in the
// temporary folder. The defaults must be set before the cache path is overridden, and LoadSettings
// followed by SaveSettings leaves every default written to the store. Later tests count on this:
// Cancel is expected to bring back the stored Space play/pause key and an upload speed of 1024.
void TestSettingsDialog::init()
{
    m_env.reset(new TestEnvironment);
    TestEnvironment::UseUser(QStringLiteral("student01"));
    InitDefaultSettings();
    // Points the default cache folder into the temporary tree rather than at the real user's
    // folder.
    SetAppValue(ValueNames::kCachePath, m_env->path(QStringLiteral("videos")));
    LoadSettings();
    SaveSettings();
}

// Releasing the environment removes the temporary user store together with anything the tests
// created in it.
void TestSettingsDialog::cleanup()
{
    // Start-up entry and association live in the temporary XDG folders too.
    m_env.reset();
}

// The "hot" row shows that this name is not one the constructor recognises, even though a
// buttonHot tab exists. Like the empty name, it opens pageNormal and leaves every tab button
// unchecked.
void TestSettingsDialog::opensOnNamedTab_data()
{
    QTest::addColumn<QString>("tabName");
    QTest::addColumn<QString>("checkedButton");
    QTest::addColumn<QString>("shownPage");
    QTest::newRow("normal") << "normal" << "buttonNormal" << "pageNormal";
    QTest::newRow("download") << "download" << "buttonDownload" << "pageDownload";
    QTest::newRow("unknown name") << "hot" << "" << "pageNormal";
    QTest::newRow("empty name") << "" << "" << "pageNormal";
}

void TestSettingsDialog::opensOnNamedTab()
{
    QFETCH(QString, tabName);
    QFETCH(QString, checkedButton);
    QFETCH(QString, shownPage);
    // The tab is chosen once, at construction. The second argument is the only thing that selects
    // it.
    SettingsDialog dialog(nullptr, tabName);
    // With an empty checkedButton no name matches, so every button must be unchecked.
    for (const QString &name : kTabButtons)
        QCOMPARE(child<QAbstractButton>(&dialog, name)->isChecked(), name == checkedButton);
    QCOMPARE(child<QStackedWidget>(&dialog, "switchWidget")->currentWidget()->objectName(), shownPage);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置"));
    // The fixed size is checked together with the title, so a layout change that resizes the
    // dialog shows up here.
    QCOMPARE(dialog.size(), QSize(560, 400));
}

void TestSettingsDialog::tabButtonsSwitchPages()
{
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    const QStringList pages = {"pageNormal", "pageDownload", "pageLink", "pageHot"};
    // The clicks go out of order and end with button 0 clicked twice. The repeat checks that
    // clicking the tab already checked keeps it checked and keeps its page shown.
    for (int i : {3, 1, 2, 0, 0}) {
        QTest::mouseClick(child<QAbstractButton>(&dialog, kTabButtons.at(i)), Qt::LeftButton);
        for (int j = 0; j < kTabButtons.size(); ++j)
            QCOMPARE(child<QAbstractButton>(&dialog, kTabButtons.at(j))->isChecked(), i == j);
        QCOMPARE(child<QStackedWidget>(&dialog, "switchWidget")->currentWidget()->objectName(), pages.at(i));
    }
}

void TestSettingsDialog::loadShowsStoredValues()
{
    // Values in the store win over whatever the application values hold.
    SetUserValue(ValueNames::kStayOnTop, false);
    SetUserValue(ValueNames::kNotifyMe, false);
    SetUserValue(ValueNames::kMinOnClose, false);
    SetUserValue(ValueNames::kCachePath, QStringLiteral("/srv/lessons"));
    SetUserValue(ValueNames::kSpeedLimit, true);
    SetUserValue(ValueNames::kDownloadSpeed, 300);
    SetUserValue(ValueNames::kUploadSpeed, 40);
    // Only the Forward30 binding is set here. The other five editors must show their stored
    // defaults, which are listed in the "shown" array below.
    SetUserValue(ValueNames::kHotKeyForward30, key(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_PageDown));
    // The start-up entry and the file association are machine state outside the user store.
    // Setting them before the dialog opens checks that the dialog reads them at construction.
    SetAutoStart(true);
    SetFileAssociation(true);

    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    QVERIFY(child<QCheckBox>(&dialog, "checkAutoStart")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "checkStayOnTop")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "checkNotifyMe")->isChecked());
    // kMinOnClose is false, so the exit radio button must be the checked one of the pair.
    QVERIFY(child<QRadioButton>(&dialog, "radioExitOnClose")->isChecked());
    QVERIFY(!child<QRadioButton>(&dialog, "radioMinOnClose")->isChecked());
    QCOMPARE(child<QLineEdit>(&dialog, "editCachePath")->text(), QStringLiteral("/srv/lessons"));
    // The cache path is read-only. It can change only through the folder chooser, or by a test
    // calling setText directly.
    QVERIFY(child<QLineEdit>(&dialog, "editCachePath")->isReadOnly());
    QVERIFY(child<QCheckBox>(&dialog, "checkSpeedLimit")->isChecked());
    QCOMPARE(child<QLineEdit>(&dialog, "editDownloadLimit")->text(), QStringLiteral("300"));
    QCOMPARE(child<QLineEdit>(&dialog, "editUploadLimit")->text(), QStringLiteral("40"));
    QVERIFY(child<QLineEdit>(&dialog, "editDownloadLimit")->isEnabled());
    QVERIFY(child<QCheckBox>(&dialog, "checkLinkVantroFile")->isChecked());

    // Expected texts for the six editors, in kHotKeyEditors order. The Space binding shows the
    // table's name 空格, and arrows show as arrow signs.
    const QStringList shown = {"空格", "CTRL+S", "→", "←", "SHIFT+ALT+PAGEDOWN", "CTRL+←"};
    for (int i = 0; i < kHotKeyEditors.size(); ++i) {
        auto *edit = child<QLineEdit>(&dialog, kHotKeyEditors.at(i));
        QCOMPARE(edit->text(), shown.at(i));
        // Besides the visible text, each editor keeps the raw binding in its "presskey" property.
        // That property, not the text, is what gets saved.
        QCOMPARE(edit->property("presskey").toPoint(), UserValue(kHotKeySettings.at(i)).toPoint());
    }
}

void TestSettingsDialog::okSavesEveryControlToTheUserStore()
{
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    child<QCheckBox>(&dialog, "checkAutoStart")->setChecked(true);
    child<QCheckBox>(&dialog, "checkStayOnTop")->setChecked(false);
    child<QCheckBox>(&dialog, "checkNotifyMe")->setChecked(false);
    child<QRadioButton>(&dialog, "radioExitOnClose")->setChecked(true);
    const QString folder = m_env->path(QStringLiteral("new videos"));
    child<QLineEdit>(&dialog, "editCachePath")->setText(folder);
    child<QCheckBox>(&dialog, "checkSpeedLimit")->setChecked(true);
    child<QLineEdit>(&dialog, "editDownloadLimit")->setText(QStringLiteral("512"));
    child<QLineEdit>(&dialog, "editUploadLimit")->setText(QStringLiteral("64"));
    child<QCheckBox>(&dialog, "checkLinkVantroFile")->setChecked(true);
    // One binding per editor, again in kHotKeyEditors order. Each is pressed into its editor and
    // later compared with the stored value at the same index.
    const QList<QPoint> pressed = {key(Qt::NoModifier, Qt::Key_P), key(Qt::ControlModifier, Qt::Key_X),
                                   key(Qt::NoModifier, Qt::Key_F), key(Qt::NoModifier, Qt::Key_B),
                                   key(Qt::ShiftModifier, Qt::Key_F), key(Qt::AltModifier, Qt::Key_B)};
    for (int i = 0; i < kHotKeyEditors.size(); ++i) {
        // Unpacks key(): y is the key code and x is the modifiers.
        QTest::keyClick(child<QLineEdit>(&dialog, kHotKeyEditors.at(i)), Qt::Key(pressed.at(i).y()),
                        Qt::KeyboardModifiers(pressed.at(i).x()));
    }
    // Nothing reaches the store before OK.
    QCOMPARE(UserValue(ValueNames::kNotifyMe).toBool(), true);
    // Turning on the start-up entry is also deferred until OK.
    QVERIFY(!IsAutoStart());

    ClickChild(&dialog, "buttonOk");
    // OK closes the dialog with Accepted.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QVERIFY(IsAutoStart());
    QVERIFY(IsFileAssociated());
    QCOMPARE(UserValue(ValueNames::kStayOnTop), QVariant(false));
    QCOMPARE(UserValue(ValueNames::kNotifyMe), QVariant(false));
    QCOMPARE(UserValue(ValueNames::kMinOnClose), QVariant(false));
    QCOMPARE(UserValue(ValueNames::kCachePath), QVariant(folder));
    // Saving is expected to create the chosen cache folder, including a name with a space in it.
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(UserValue(ValueNames::kSpeedLimit), QVariant(true));
    QCOMPARE(UserValue(ValueNames::kDownloadSpeed), QVariant(512));
    QCOMPARE(UserValue(ValueNames::kUploadSpeed), QVariant(64));
    for (int i = 0; i < kHotKeySettings.size(); ++i)
        QCOMPARE(UserValue(kHotKeySettings.at(i)).toPoint(), pressed.at(i));
    // Untouched by the dialog.
    QCOMPARE(UserValue(ValueNames::kRememberProgress), QVariant(true));
    // The application values are the saved ones.
    QCOMPARE(AppValue(ValueNames::kDownloadSpeed), QVariant(512));

    // A second opening shows what was saved.
    SettingsDialog again(nullptr, QStringLiteral("normal"));
    // A new dialog reads the store again, so these texts prove the bindings were written and not
    // just kept in memory.
    QCOMPARE(child<QLineEdit>(&again, "editStop")->text(), QStringLiteral("CTRL+X"));
    QCOMPARE(child<QLineEdit>(&again, "editFB30")->text(), QStringLiteral("ALT+B"));
    QVERIFY(child<QRadioButton>(&again, "radioExitOnClose")->isChecked());
}

// Both buttons are expected to behave the same way, so one data-driven test covers them.
void TestSettingsDialog::cancelAndCloseDropChanges_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("cancel") << "buttonCancel";
    QTest::newRow("close") << "buttonClose";
}

void TestSettingsDialog::cancelAndCloseDropChanges()
{
    QFETCH(QString, button);
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    child<QCheckBox>(&dialog, "checkStayOnTop")->setChecked(false);
    child<QCheckBox>(&dialog, "checkAutoStart")->setChecked(true);
    // Captures K into the play/pause editor. This must not reach the store, so the default Space
    // binding is expected afterwards.
    QTest::keyClick(child<QLineEdit>(&dialog, "editPlayPause"), Qt::Key_K);
    // Someone changed an application value without saving it: dropped too.
    SetAppValue(ValueNames::kUploadSpeed, 7);

    ClickChild(&dialog, button);
    // Both buttons close the dialog with Rejected.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The stay-on-top box was cleared in the dialog, but the application value must stay at its
    // default of true.
    QCOMPARE(AppValue(ValueNames::kStayOnTop), QVariant(true));
    // The upload speed set to 7 directly is replaced by the stored 1024. Rejecting brings the
    // application values back from the store, not just the dialog's own edits.
    QCOMPARE(AppValue(ValueNames::kUploadSpeed), QVariant(1024));
    QCOMPARE(UserValue(ValueNames::kHotKeyPlayPause).toPoint(), key(Qt::NoModifier, Qt::Key_Space));
    QVERIFY(!IsAutoStart());
}

void TestSettingsDialog::applySavesAndStaysOpen()
{
    SettingsDialog dialog(nullptr, QStringLiteral("download"));
    // Shown first, so the isVisible check below can tell that Apply did not close the dialog.
    dialog.show();
    child<QCheckBox>(&dialog, "checkNotifyMe")->setChecked(false);
    // The leading zero is parsed away: "0100" is stored as 100.
    child<QLineEdit>(&dialog, "editDownloadLimit")->setText(QStringLiteral("0100"));
    ClickChild(&dialog, "buttonApply");
    QVERIFY(dialog.isVisible());
    QCOMPARE(UserValue(ValueNames::kNotifyMe), QVariant(false));
    // Apply reloads: the controls show what was stored.
    QCOMPARE(child<QLineEdit>(&dialog, "editDownloadLimit")->text(), QStringLiteral("100"));

    // Cancel afterwards keeps what Apply stored.
    ClickChild(&dialog, "buttonCancel");
    // Cancel reloads from the store, and the store already holds what Apply saved, so nothing
    // reverts.
    QCOMPARE(AppValue(ValueNames::kNotifyMe), QVariant(false));
    QCOMPARE(UserValue(ValueNames::kDownloadSpeed), QVariant(100));
}

// Both speed edits get the same text in each row. Only plain decimal digits, optionally surrounded
// by blanks, are taken. Hexadecimal, signs, units and empty text all store 0. Text too large for
// the value is stored as the row's upper bound rather than as 0.
void TestSettingsDialog::speedTextsAreSavedAsNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("saved");
    QTest::newRow("number") << "2048" << 2048;
    QTest::newRow("surrounding blanks") << " 300 " << 300;
    QTest::newRow("letters") << "fast" << 0;
    QTest::newRow("number then letters") << "12kb" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("hexadecimal") << "0x10" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("beyond what bytes per second can hold") << "99999999999" << 2097151;
}

void TestSettingsDialog::speedTextsAreSavedAsNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, saved);
    SettingsDialog dialog(nullptr, QStringLiteral("download"));
    child<QLineEdit>(&dialog, "editDownloadLimit")->setText(text);
    child<QLineEdit>(&dialog, "editUploadLimit")->setText(text);
    // accept() is called directly, so the save path runs without a button click.
    dialog.accept();
    QCOMPARE(UserValue(ValueNames::kDownloadSpeed), QVariant(saved));
    QCOMPARE(UserValue(ValueNames::kUploadSpeed), QVariant(saved));
}

void TestSettingsDialog::speedLimitBoxEnablesTheEdits()
{
    // Stored as on, so the edits start enabled, and the click below turns the limit off.
    SetUserValue(ValueNames::kSpeedLimit, true);
    SettingsDialog dialog(nullptr, QStringLiteral("download"));
    auto *box = child<QCheckBox>(&dialog, "checkSpeedLimit");
    auto *down = child<QLineEdit>(&dialog, "editDownloadLimit");
    auto *up = child<QLineEdit>(&dialog, "editUploadLimit");
    QVERIFY(down->isEnabled() && up->isEnabled());

    down->setText(QStringLiteral("77"));
    // Clicks a point near the box's left edge at half its height, so the click falls on the box's
    // clickable area and toggles it as a user would.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!box->isChecked());
    QVERIFY(!down->isEnabled() && !up->isEnabled());
    // Disabling an edit keeps its text. A speed typed before turning the limit off is still saved.
    QCOMPARE(down->text(), QStringLiteral("77"));

    // The partly checked state leaves the edits as they are.
    dialog.SpeedLimitStateChanged(Qt::PartiallyChecked);
    QVERIFY(!down->isEnabled());

    dialog.accept();
    QCOMPARE(UserValue(ValueNames::kSpeedLimit), QVariant(false));
    // The speed is saved from the disabled edit even though the limit is off.
    QCOMPARE(UserValue(ValueNames::kDownloadSpeed), QVariant(77));

    SettingsDialog again(nullptr, QStringLiteral("download"));
    // A fresh dialog disables the edits from the stored false, not only from a click.
    QVERIFY(!child<QLineEdit>(&again, "editDownloadLimit")->isEnabled());
}

void TestSettingsDialog::keyCapture_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QPoint>("kept");
    // Rows that record nothing expect this default to remain, both in "presskey" and, after
    // accept, in the store.
    const QPoint old = key(Qt::NoModifier, Qt::Key_Space); // the default play/pause key
    // A modifier pressed alone names no key, so the editor shows 无 and keeps the previous binding.
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << "无" << old;
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "无" << old;
    QTest::newRow("Ctrl+F5") << int(Qt::Key_F5) << int(Qt::ControlModifier) << "CTRL+F5"
                             << key(Qt::ControlModifier, Qt::Key_F5);
    QTest::newRow("all three modifiers") << int(Qt::Key_A) << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)
                                         << "SHIFT+CTRL+ALT+A"
                                         << key(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, Qt::Key_A);
    // The keypad flag is dropped: keypad 5 is recorded with no modifier and shown as "5".
    QTest::newRow("keypad digit") << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5" << key(Qt::NoModifier, Qt::Key_5);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << "ESC" << key(Qt::NoModifier, Qt::Key_Escape);
    QTest::newRow("Tab has no name") << int(Qt::Key_Tab) << 0 << "无" << old;
    // F13 is not in the name table. Even with Ctrl held, nothing is recorded.
    QTest::newRow("F13 has no name") << int(Qt::Key_F13) << int(Qt::ControlModifier) << "无" << old;
    QTest::newRow("sign") << int(Qt::Key_BracketLeft) << int(Qt::AltModifier) << "ALT+[" << key(Qt::AltModifier, Qt::Key_BracketLeft);
    QTest::newRow("arrow") << int(Qt::Key_Up) << 0 << "↑" << key(Qt::NoModifier, Qt::Key_Up);
    // What the student's layout gives is what is recorded and shown.
    QTest::newRow("Shift+5 where it gives %") << int(Qt::Key_Percent) << int(Qt::ShiftModifier) << "SHIFT+%"
                                               << key(Qt::ShiftModifier, Qt::Key_Percent);
    QTest::newRow("Shift+digit where it gives the digit") << int(Qt::Key_5) << int(Qt::ShiftModifier) << "SHIFT+5"
                                                           << key(Qt::ShiftModifier, Qt::Key_5);
    QTest::newRow("Shift+8 where it gives (") << int(Qt::Key_ParenLeft) << int(Qt::ShiftModifier) << "SHIFT+("
                                               << key(Qt::ShiftModifier, Qt::Key_ParenLeft);
    // Keys outside ASCII are recorded as the key code they arrive with and shown by the table's
    // name for that code.
    QTest::newRow("a layout's own sign") << int(Qt::Key_ssharp) << 0 << "ß" << key(Qt::NoModifier, Qt::Key_ssharp);
    QTest::newRow("a layout's own letter") << int(Qt::Key_Eacute) << int(Qt::ControlModifier) << "CTRL+É"
                                            << key(Qt::ControlModifier, Qt::Key_Eacute);
    // Equal is recorded as Key_Plus, whose table name is "+". Equal itself has no name in the
    // table (see keyNameTable).
    QTest::newRow("= is the key of +") << int(Qt::Key_Equal) << 0 << "+" << key(Qt::NoModifier, Qt::Key_Plus);
    // Unlike keypad 5, a keypad period is rejected: the editor shows 无 and keeps the old binding.
    QTest::newRow("keypad point has no name") << int(Qt::Key_Period) << int(Qt::KeypadModifier) << "无" << old;
}

void TestSettingsDialog::keyCapture()
{
    QFETCH(int, keyCode);
    QFETCH(int, modifiers);
    QFETCH(QString, shown);
    QFETCH(QPoint, kept);
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    dialog.show();
    // The key has to travel through a real, exposed window so that focus and event delivery match
    // a user's key press.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Switches to the hot-key page so the editor is visible and can take focus.
    child<QAbstractButton>(&dialog, "buttonHot")->click();
    auto *edit = child<QLineEdit>(&dialog, "editPlayPause");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(keyCode), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit->text(), shown);
    QCOMPARE(edit->property("presskey").toPoint(), kept);
    // The key went to the editor and nowhere else: the dialog is still open
    // (Escape included) and the focus stayed.
    QVERIFY(dialog.isVisible());
    // Focus must stay in the editor, which shows that keys such as Tab were taken by the editor
    // rather than used to move focus.
    QCOMPARE(QApplication::focusWidget(), edit);

    // Saving shows that the "presskey" value, not the shown text, is what gets stored.
    dialog.accept();
    QCOMPARE(UserValue(ValueNames::kHotKeyPlayPause).toPoint(), kept);
}

void TestSettingsDialog::storedKeyWithoutNameSurvivesSaving()
{
    // A binding the table cannot name (written by an older client, say) is
    // shown as "无" but stays stored when the student saves other changes.
    const QPoint odd = key(Qt::ControlModifier, Qt::Key_Tab);
    SetUserValue(ValueNames::kHotKeyStop, odd);
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    QCOMPARE(child<QLineEdit>(&dialog, "editStop")->text(), QStringLiteral("无"));
    child<QCheckBox>(&dialog, "checkNotifyMe")->setChecked(false);
    // Only an unrelated box changed. The unnamed binding must be written back unchanged rather
    // than replaced by the shown 无.
    dialog.accept();
    QCOMPARE(UserValue(ValueNames::kHotKeyStop).toPoint(), odd);
}

void TestSettingsDialog::hotKeyEditorsTakeNoDroppedText()
{
    // Text dropped (or pasted with the mouse) into an editor would show
    // something other than the combination that is saved.
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QAbstractButton>(&dialog, "buttonHot")->click();
    auto *edit = child<QLineEdit>(&dialog, "editPlayPause");
    // The drag carries text that is a valid-looking binding, so a leak into the editor would be
    // easy to see.
    QMimeData text;
    text.setText(QStringLiteral("CTRL+Q"));
    const QPoint spot = edit->rect().center();
    // The events are sent straight to the editor instead of simulating a drag with the mouse, so
    // only the editor's own handling is under test.
    QDragEnterEvent enter(spot, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDropEvent drop(spot, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
    // The editor still shows the default Space binding's name.
    QCOMPARE(edit->text(), QStringLiteral("空格"));
    QVERIFY(!drop.isAccepted());
}

// Checks the shared name table directly. Codes not in the table give an empty name, including
// Delete, Return, Equal and a dead key. Lookup is by exact code, so lower-case 'a' (0x61) does not
// find the entry for Key_A (0x41).
void TestSettingsDialog::keyNameTable_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << int(Qt::Key_0) << "0";
    QTest::newRow("9") << int(Qt::Key_9) << "9";
    QTest::newRow("A") << int(Qt::Key_A) << "A";
    QTest::newRow("Z") << int(Qt::Key_Z) << "Z";
    QTest::newRow("F1") << int(Qt::Key_F1) << "F1";
    QTest::newRow("F12") << int(Qt::Key_F12) << "F12";
    QTest::newRow("space") << int(Qt::Key_Space) << "空格";
    QTest::newRow("`") << int(Qt::Key_QuoteLeft) << "`";
    QTest::newRow("-") << int(Qt::Key_Minus) << "-";
    QTest::newRow("+") << int(Qt::Key_Plus) << "+";
    QTest::newRow("]") << int(Qt::Key_BracketRight) << "]";
    QTest::newRow(";") << int(Qt::Key_Semicolon) << ";";
    QTest::newRow("'") << int(Qt::Key_Apostrophe) << "'";
    QTest::newRow("\\") << int(Qt::Key_Backslash) << "\\";
    QTest::newRow(",") << int(Qt::Key_Comma) << ",";
    QTest::newRow(".") << int(Qt::Key_Period) << ".";
    QTest::newRow("/") << int(Qt::Key_Slash) << "/";
    QTest::newRow("*") << int(Qt::Key_Asterisk) << "*";
    QTest::newRow("Insert") << int(Qt::Key_Insert) << "INSERT";
    QTest::newRow("Home") << int(Qt::Key_Home) << "HOME";
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << "PAGEUP";
    QTest::newRow("End") << int(Qt::Key_End) << "END";
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << "PAGEDOWN";
    QTest::newRow("Left") << int(Qt::Key_Left) << "←";
    QTest::newRow("Down") << int(Qt::Key_Down) << "↓";
    QTest::newRow("Right") << int(Qt::Key_Right) << "→";
    QTest::newRow("Delete") << int(Qt::Key_Delete) << "";
    QTest::newRow("=") << int(Qt::Key_Equal) << "";
    QTest::newRow("lower-case a code") << int('a') << "";
    // Shifted signs have entries of their own, which is how the SHIFT+% and SHIFT+( rows of
    // keyCapture get their names.
    QTest::newRow("% named by itself") << int(Qt::Key_Percent) << "%";
    QTest::newRow("( named by itself") << int(Qt::Key_ParenLeft) << "(";
    QTest::newRow("§ named by itself") << int(Qt::Key_section) << "§";
    QTest::newRow("dead key") << int(Qt::Key_Dead_Circumflex) << "";
    QTest::newRow("soft hyphen") << 0xAD << "";
    QTest::newRow("Return") << int(Qt::Key_Return) << "";
}

void TestSettingsDialog::keyNameTable()
{
    QFETCH(int, keyCode);
    QFETCH(QString, name);
    QCOMPARE(HotKeyNames::NameOf(keyCode), name);
    // The table's size is checked on every row, so adding or removing an entry fails each row
    // until this count is updated.
    QCOMPARE(HotKeyNames::Count(), 71);
}

void TestSettingsDialog::restoreDefaultsShowsThemUntilOk()
{
    SetUserValue(ValueNames::kNotifyMe, false);
    SetUserValue(ValueNames::kSpeedLimit, true);
    SetUserValue(ValueNames::kDownloadSpeed, 5);
    SetUserValue(ValueNames::kHotKeyForward, key(Qt::NoModifier, Qt::Key_L));
    SetAutoStart(true);
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    QCOMPARE(child<QLineEdit>(&dialog, "editFF")->text(), QStringLiteral("L"));

    // The revert button sets the controls to the defaults: notify on, limit off with edits
    // disabled, download 1024, forward → and minimise-on-close.
    ClickChild(&dialog, "buttonRevertNormal");
    QVERIFY(child<QCheckBox>(&dialog, "checkNotifyMe")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "checkSpeedLimit")->isChecked());
    QVERIFY(!child<QLineEdit>(&dialog, "editDownloadLimit")->isEnabled());
    QCOMPARE(child<QLineEdit>(&dialog, "editDownloadLimit")->text(), QStringLiteral("1024"));
    QCOMPARE(child<QLineEdit>(&dialog, "editFF")->text(), QStringLiteral("→"));
    QVERIFY(child<QRadioButton>(&dialog, "radioMinOnClose")->isChecked());
    // The machine's start-up entry is not a setting with a default.
    QVERIFY(child<QCheckBox>(&dialog, "checkAutoStart")->isChecked());
    // Neither the application values nor the store changed yet.
    QCOMPARE(AppValue(ValueNames::kNotifyMe), QVariant(false));
    QCOMPARE(UserValue(ValueNames::kDownloadSpeed), QVariant(5));

    ClickChild(&dialog, "buttonOk");
    // Only OK writes the restored defaults, and it leaves the start-up entry on.
    QCOMPARE(UserValue(ValueNames::kNotifyMe), QVariant(true));
    QCOMPARE(UserValue(ValueNames::kSpeedLimit), QVariant(false));
    QCOMPARE(UserValue(ValueNames::kDownloadSpeed), QVariant(1024));
    QCOMPARE(UserValue(ValueNames::kHotKeyForward).toPoint(), key(Qt::NoModifier, Qt::Key_Right));
    QVERIFY(IsAutoStart());
}

void TestSettingsDialog::restoreDefaultsDroppedByCancel()
{
    SetUserValue(ValueNames::kMinOnClose, false);
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    ClickChild(&dialog, "buttonRevertNormal");
    // The default turns minimise-on-close back on in the dialog.
    QVERIFY(child<QRadioButton>(&dialog, "radioMinOnClose")->isChecked());
    ClickChild(&dialog, "buttonCancel");
    // Cancel drops the restored defaults from both the store and the application values.
    QCOMPARE(UserValue(ValueNames::kMinOnClose), QVariant(false));
    QCOMPARE(AppValue(ValueNames::kMinOnClose), QVariant(false));
}

void TestSettingsDialog::folderChooserFillsThePathOnly()
{
    QTemporaryDir chosen;
    QVERIFY(chosen.isValid());
    SettingsDialog dialog(nullptr, QStringLiteral("download"));
    // Kept to show that picking a folder changes only the edit, not the application value.
    const QString before = AppValue(ValueNames::kCachePath).toString();

    // Set as the lambda's last step. QVERIFY inside the lambda returns only from the lambda, so
    // this flag is the way to confirm that the chooser was found and answered.
    bool answered = false;
    // A zero-delay timer runs once the chooser's own event loop is spinning inside ClickChild. It
    // reaches the chooser by its object name and answers it, so the test does not block waiting
    // for a user.
    QTimer::singleShot(0, this, [&] {
        auto *chooser = dialog.findChild<QFileDialog *>(QStringLiteral("cacheFolderChooser"));
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("请选择文件夹"));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        chooser->setDirectory(chosen.path());
        chooser->selectFile(chosen.path());
        answered = true;
        static_cast<QDialog *>(chooser)->accept();
    });
    ClickChild(&dialog, "buttonCacheBrowser");
    QVERIFY(answered);
    // Paths are compared as QDir, so differences in separators or a trailing slash do not fail the
    // check.
    QCOMPARE(QDir(child<QLineEdit>(&dialog, "editCachePath")->text()), QDir(chosen.path()));
    QCOMPARE(AppValue(ValueNames::kCachePath).toString(), before);

    // A cancelled chooser leaves the path alone.
    QTimer::singleShot(0, this, [&] { dialog.findChild<QFileDialog *>(QStringLiteral("cacheFolderChooser"))->reject(); });
    ClickChild(&dialog, "buttonCacheBrowser");
    QCOMPARE(QDir(child<QLineEdit>(&dialog, "editCachePath")->text()), QDir(chosen.path()));

    // The chosen folder reaches the store only when the dialog is saved.
    dialog.accept();
    QCOMPARE(QDir(UserValue(ValueNames::kCachePath).toString()), QDir(chosen.path()));
}

void TestSettingsDialog::draggedFromAnyFreeSpot()
{
    SettingsDialog dialog(nullptr, QStringLiteral("normal"));
    // With no frame there is no title bar to drag, which is why free spots of the page move the
    // window.
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A spot of the page with no control on it.
    QWidget *page = child<QWidget>(&dialog, "pageNormal");
    // A point 5 pixels in from the page's bottom-right corner. The next check confirms that no
    // control sits there, so the press goes to the page.
    const QPoint spot(page->width() - 5, page->height() - 5);
    QCOMPARE(page->childAt(spot), nullptr);
    const QPoint start = dialog.pos();
    const QPoint global = page->mapToGlobal(spot);
    // The press goes to the page, but the move and release go to the dialog. Dragging has to work
    // across that split.
    QMouseEvent pressEvent(QEvent::MouseButtonPress, spot, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &pressEvent);
    QMouseEvent moveEvent(QEvent::MouseMove, spot + QPoint(40, 25), global + QPoint(40, 25), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &moveEvent);
    QMouseEvent releaseEvent(QEvent::MouseButtonRelease, spot + QPoint(40, 25), global + QPoint(40, 25), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &releaseEvent);
    // The window moves by exactly the mouse's offset, 40 right and 25 down.
    QCOMPARE(dialog.pos(), start + QPoint(40, 25));
}

void TestSettingsDialog::studyHotKeysRecordedLikeTheSix()
{
    // Three more editors and stored values, in matching order, handled the same way as the six in
    // kHotKeyEditors.
    const QStringList editors = {"editNote", "editLoopA", "editLoopB"};
    const QStringList settings = {"settings_note", "settings_loopa", "settings_loopb"};
    {
        // Scoped so the dialog is destroyed before the store is checked.
        SettingsDialog dialog(nullptr, QStringLiteral("normal"));
        // The defaults for the three: Ctrl+B, Ctrl+[ and Ctrl+].
        const QStringList shown = {"CTRL+B", "CTRL+[", "CTRL+]"};
        for (int i = 0; i < editors.size(); ++i)
            QCOMPARE(child<QLineEdit>(&dialog, editors.at(i))->text(), shown.at(i));
        QTest::keyClick(child<QLineEdit>(&dialog, "editNote"), Qt::Key_N, Qt::AltModifier);
        // F7 with no modifier is recorded as is, just like in the six editors.
        QTest::keyClick(child<QLineEdit>(&dialog, "editLoopA"), Qt::Key_F7);
        QCOMPARE(child<QLineEdit>(&dialog, "editNote")->text(), QStringLiteral("ALT+N"));
        ClickChild(&dialog, "buttonOk");
    }
    QCOMPARE(UserValue(settings.at(0)).toPoint(), key(Qt::AltModifier, Qt::Key_N));
    QCOMPARE(UserValue(settings.at(1)).toPoint(), key(Qt::NoModifier, Qt::Key_F7));
    // The untouched loop-B editor still saves its default.
    QCOMPARE(UserValue(settings.at(2)).toPoint(), key(Qt::ControlModifier, Qt::Key_BracketRight));

    // The next start reads them back with the fourteen.
    InitDefaultSettings();
    // InitDefaultSettings puts the application value back to the Ctrl+B default. The next step
    // shows that loading, not the defaults, brings back Alt+N.
    QCOMPARE(AppValue(settings.at(0)).toPoint(), key(Qt::ControlModifier, Qt::Key_B));
    LoadSettings();
    QCOMPARE(AppValue(settings.at(0)).toPoint(), key(Qt::AltModifier, Qt::Key_N));
}

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
