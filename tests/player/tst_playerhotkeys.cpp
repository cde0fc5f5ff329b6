/*
 * Checks that PlayerHotKeys turns key sequences into calls on a player object, here PlayerCalls,
 * which logs each invoked method with its argument. Each data row may first rebind one setting
 * through SetAppValue. The same keys are then fed through the window-system key path to both the
 * main window and the play list's own window, and the logged calls must match the row. Other cases
 * check that a handled key still reaches the focused widget, that dialogs and unrelated windows
 * trigger nothing, and that nothing fires while no main widget is set. init restores default
 * settings and clears both logs before every case.
 */
#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "player/PlayerHotKeys.h"
#include "player/PlayerKeyTable.h"
#include "player/PlayerListWidget.h"
#include "shell/LoginDialog.h"
#include "shell/SettingsDialog.h"
#include "store/Settings.h"
#include "tests/support/TestEnvironment.h"

#include <QKeyEvent>
#include <QScopedPointer>
#include <QWindow>
#include <QtTest>

namespace {
// The operations the hot keys ask of the player, as "Method(argument)".
class PlayerCalls : public QObject
{
    Q_OBJECT
public:
    // Appended in call order; keys() and init() clear it, so each comparison sees only the calls
    // from one key sequence.
    QStringList calls;
    Q_INVOKABLE void Play() { calls << QStringLiteral("Play"); }
    Q_INVOKABLE void Stop() { calls << QStringLiteral("Stop"); }
    Q_INVOKABLE void PlayForward(int second) { calls << QStringLiteral("PlayForward(%1)").arg(second); }
    Q_INVOKABLE void PlayBackward(int second) { calls << QStringLiteral("PlayBackward(%1)").arg(second); }
    Q_INVOKABLE void AddNote() { calls << QStringLiteral("AddNote"); }
    Q_INVOKABLE void SetLoopA() { calls << QStringLiteral("SetLoopA"); }
    Q_INVOKABLE void SetLoopB() { calls << QStringLiteral("SetLoopB"); }
};

// A focused widget that counts the releases it still gets.
class KeyCounter : public QWidget
{
public:
    explicit KeyCounter(QWidget *parent)
        : QWidget(parent)
    {
        // StrongFocus lets this widget take keyboard focus, so keysStillReachTheFocusedWidget can
        // make it the receiver of key events.
        setFocusPolicy(Qt::StrongFocus);
    }
    int releases = 0;

protected:
    void keyReleaseEvent(QKeyEvent *event) override
    {
        // Counted before handing on to QWidget, whose default handling leaves the event ignored,
        // so every delivered release is counted.
        ++releases;
        QWidget::keyReleaseEvent(event);
    }
};

// One key event to inject: its type, Qt key code, the modifiers held, and whether the window
// system marks it as auto-repeated.
struct Key {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Only the held-key row in keys_data sets this; press and release below always pass false.
    bool autoRepeat;
};
using KeyList = QList<Key>;

Key press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {QEvent::KeyPress, key, modifiers, false};
}
Key release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {QEvent::KeyRelease, key, modifiers, false};
}
KeyList tap(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A press followed by its release with the same modifiers, e.g. tap(Qt::Key_S, ctrl) gives two
    // events that both carry Ctrl.
    return {press(key, modifiers), release(key, modifiers)};
}
} // namespace

// Lets KeyList travel as a QTest data column in keys_data.
Q_DECLARE_METATYPE(KeyList)

class TestPlayerHotKeys : public QObject
{
    Q_OBJECT
private:
    QScopedPointer<TestEnvironment> m_env;
    // The window that SetMainWidget points at; it owns m_focus and the page holding m_list, so
    // deleting it deletes them too.
    QScopedPointer<QWidget> m_main;
    KeyCounter *m_focus = nullptr;
    PlayerListWidget *m_list = nullptr;
    QScopedPointer<PlayerCalls> m_player;
    // Built last in initTestCase, after the list exists, and destroyed first in cleanupTestCase
    // while m_list is still alive.
    QScopedPointer<PlayerHotKeys> m_hotKeys;

    // Through the window system's key path (QtTest's own entry, the only one
    // that can mark a release as auto-repeated).
    static void send(QWindow *window, const KeyList &keys)
    {
        // Each event carries an empty text and a count of 1, so only its key code, modifiers and
        // repeat flag describe it.
        for (const Key &key : keys)
            qt_handleKeyEvent(window, key.type, key.key, key.modifiers, QString(), key.autoRepeat, 1);
    }
    // Everything queued by the keys has run.
    void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

private slots:
    void initTestCase()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(QStringLiteral("hotkeys"));
        m_main.reset(new QWidget);
        m_main->resize(800, 600);
        // Placed at the top-left corner, beside the page that starts at x 100.
        m_focus = new KeyCounter(m_main.data());
        m_focus->resize(100, 100);
        auto *page = new QWidget(m_main.data());
        page->setGeometry(100, 0, 700, 600);
        // Set before the window is shown, so the hot keys have a main widget from the first key
        // sent.
        SetMainWidget(m_main.data());
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.data()));
        // Created only after the main window is exposed and shown on its own, since keys() also
        // sends to the list's own windowHandle.
        m_list = new PlayerListWidget(page);
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list));
        m_player.reset(new PlayerCalls);
        // The lambda reads m_list each time PlayerHotKeys calls it, so it always hands over the
        // list that currently exists.
        m_hotKeys.reset(new PlayerHotKeys(m_player.data(), [this]() { return QList<QWidget *>{m_list}; }));
    }

    void init()
    {
        // Undoes any rebind that a previous keys row made with SetAppValue.
        InitDefaultSettings();
        m_player->calls.clear();
        m_focus->releases = 0;
    }

    void cleanupTestCase()
    {
        // The hot keys go first because their lambda returns m_list, which is deleted along with
        // m_main.
        m_hotKeys.reset();
        // Cleared before m_main is destroyed, so the global pointer never refers to a deleted
        // widget.
        SetMainWidget(nullptr);
        m_main.reset();
    }

    void keys_data()
    {
        QTest::addColumn<QString>("rebind"); // "name=modifiers,key" or empty
        QTest::addColumn<KeyList>("keys");
        QTest::addColumn<QStringList>("expected");

        const auto ctrl = Qt::ControlModifier;
        // Default bindings: Space plays, Ctrl+S stops, the arrows seek 15 seconds and Ctrl+arrows
        // seek 30.
        QTest::newRow("space") << QString() << tap(Qt::Key_Space) << QStringList{"Play"};
        QTest::newRow("ctrl+s") << QString() << tap(Qt::Key_S, ctrl) << QStringList{"Stop"};
        QTest::newRow("right") << QString() << tap(Qt::Key_Right) << QStringList{"PlayForward(15)"};
        QTest::newRow("left") << QString() << tap(Qt::Key_Left) << QStringList{"PlayBackward(15)"};
        QTest::newRow("ctrl+right") << QString() << tap(Qt::Key_Right, ctrl) << QStringList{"PlayForward(30)"};
        QTest::newRow("ctrl+left") << QString() << tap(Qt::Key_Left, ctrl) << QStringList{"PlayBackward(30)"};
        QTest::newRow("ctrl+b adds a note") << QString() << tap(Qt::Key_B, ctrl) << QStringList{"AddNote"};
        QTest::newRow("ctrl+[ sets A") << QString() << tap(Qt::Key_BracketLeft, ctrl) << QStringList{"SetLoopA"};
        QTest::newRow("ctrl+] sets B") << QString() << tap(Qt::Key_BracketRight, ctrl) << QStringList{"SetLoopB"};
        // A rebind stores the pair as QPoint(modifiers, key), e.g. settings_note=0,78 becomes
        // SetAppValue("settings_note", QPoint(0, 78)), and the tapped key then adds a note.
        QTest::newRow("note rebound") << "settings_note=0,78" << tap(Qt::Key_N) << QStringList{"AddNote"};
        // Modifiers must match as well: S without Ctrl calls nothing.
        QTest::newRow("plain s is not ctrl+s") << QString() << tap(Qt::Key_S) << QStringList();
        // Calls come only on release, so a press with no release leaves the log empty.
        QTest::newRow("press alone") << QString() << KeyList{press(Qt::Key_Space)} << QStringList();
        // Holding a key sends repeated press/release pairs before the real release.
        QTest::newRow("space held then released")
            << QString()
            << KeyList{press(Qt::Key_Space),
                       {QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, true},
                       {QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, true},
                       {QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, true},
                       {QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, true},
                       release(Qt::Key_Space)}
            << QStringList{"Play"};
        // Ctrl still down when Right goes up: the Ctrl binding; Ctrl up first: the plain one.
        QTest::newRow("right released under ctrl")
            << QString() << KeyList{press(Qt::Key_Control, ctrl), press(Qt::Key_Right, ctrl), release(Qt::Key_Right, ctrl),
                                    release(Qt::Key_Control, ctrl)}
            << QStringList{"PlayForward(30)"};
        // The modifiers carried by the release decide: Right released with none gives the
        // 15-second seek.
        QTest::newRow("ctrl released before right")
            << QString() << KeyList{press(Qt::Key_Control, ctrl), press(Qt::Key_Right, ctrl), release(Qt::Key_Control, ctrl),
                                    release(Qt::Key_Right)}
            << QStringList{"PlayForward(15)"};
        // The keypad modifier does not stop a match, so the keypad key counts as the main-row one.
        QTest::newRow("keypad 5 as 5") << "settings_ff=0,53" << tap(Qt::Key_5, Qt::KeypadModifier)
                                       << QStringList{"PlayForward(15)"};
        QTest::newRow("main 5") << "settings_ff=0,53" << tap(Qt::Key_5) << QStringList{"PlayForward(15)"};
        // These two keys stand for each other, so a binding of one fires for the other, whether
        // from the keypad or the main row.
        QTest::newRow("keypad plus as =") << "settings_fb=0,43" << tap(Qt::Key_Plus, Qt::KeypadModifier)
                                          << QStringList{"PlayBackward(15)"};
        QTest::newRow("= as +") << "settings_fb=0,43" << tap(Qt::Key_Equal) << QStringList{"PlayBackward(15)"};
        // A binding is the key the student's layout gave, as the settings
        // dialog recorded it.
        QTest::newRow("shift+% where shift+5 gives %") << "settings_ff=33554432,37" << tap(Qt::Key_Percent, Qt::ShiftModifier)
                                                       << QStringList{"PlayForward(15)"};
        // A binding recorded as Shift with the digit does not fire for the shifted symbol; the
        // symbol the layout produced must be what was recorded.
        QTest::newRow("% is not 5") << "settings_ff=33554432,53" << tap(Qt::Key_Percent, Qt::ShiftModifier)
                                    << QStringList();
        QTest::newRow("shift+5 where shift gives the digit") << "settings_ff=33554432,53"
                                                             << tap(Qt::Key_5, Qt::ShiftModifier)
                                                             << QStringList{"PlayForward(15)"};
        // Without Shift, & matches only a binding recorded as & itself, not the digit key beneath
        // it.
        QTest::newRow("unshifted & is not 7") << "settings_ff=0,55" << tap(Qt::Key_Ampersand) << QStringList();
        QTest::newRow("unshifted & as recorded") << "settings_ff=0,38" << tap(Qt::Key_Ampersand)
                                                 << QStringList{"PlayForward(15)"};
        QTest::newRow("shift+( where shift+8 gives (") << "settings_fb=33554432,40" << tap(Qt::Key_ParenLeft, Qt::ShiftModifier)
                                                       << QStringList{"PlayBackward(15)"};
        // A letter from a non-US layout binds by its own key code.
        QTest::newRow("a layout's own letter") << "settings_fb=0,201" << tap(Qt::Key_Eacute)
                                               << QStringList{"PlayBackward(15)"};
        // The keypad's decimal point is not one of the keys: it gives 0.
        QTest::newRow("keypad point is outside") << "settings_ff=0,46" << tap(Qt::Key_Period, Qt::KeypadModifier)
                                                 << QStringList();
        // A key the table does not know is matched as key 0, so a binding of Ctrl with key 0 fires
        // for Ctrl+Return but not for plain Return.
        QTest::newRow("outside key matches key 0") << "settings_stop=67108864,0" << tap(Qt::Key_Return, ctrl)
                                                   << QStringList{"Stop"};
        QTest::newRow("outside key, other modifiers") << "settings_stop=67108864,0" << tap(Qt::Key_Return)
                                                      << QStringList();
        // When two actions share a key, the one earlier in the table wins, so rebinding
        // settings_fb30 to Space still leaves Space playing.
        QTest::newRow("duplicate: first in table order") << "settings_fb30=0,32" << tap(Qt::Key_Space)
                                                          << QStringList{"Play"};
        // Rebinding settings_ff30 to plain Right leaves Right on the 15-second forward seek, which
        // comes first in the table.
        QTest::newRow("duplicate later pair") << "settings_ff30=0,16777236" << tap(Qt::Key_Right)
                                              << QStringList{"PlayForward(15)"};
    }

    void keys()
    {
        QFETCH(QString, rebind);
        QFETCH(KeyList, keys);
        QFETCH(QStringList, expected);
        if (!rebind.isEmpty()) {
            // Splits, e.g., "settings_ff=0,53" into the name settings_ff and QPoint(0, 53); rows
            // without a rebind keep init's defaults.
            const QStringList parts = rebind.split(QLatin1Char('='));
            const QStringList numbers = parts.at(1).split(QLatin1Char(','));
            SetAppValue(parts.at(0), QPoint(numbers.at(0).toInt(), numbers.at(1).toInt()));
        }
        // The same sequence must give the same calls whether it arrives at the main window or at
        // the list's own window.
        for (QWindow *window : {m_main->windowHandle(), m_list->windowHandle()}) {
            // Cleared for each window, so the second pass is compared on its own.
            m_player->calls.clear();
            send(window, keys);
            settle();
            QCOMPARE(m_player->calls, expected);
        }
    }

    void keysStillReachTheFocusedWidget()
    {
        // Focus needs an active window; QTRY_VERIFY waits because activation arrives from the
        // window system later.
        m_main->activateWindow();
        m_focus->setFocus();
        QTRY_VERIFY(m_focus->hasFocus());
        send(m_main->windowHandle(), tap(Qt::Key_Space));
        settle();
        QCOMPARE(m_player->calls, QStringList{"Play"});
        // Exactly one release here shows that the hot key let the event through rather than
        // consuming it.
        QCOMPARE(m_focus->releases, 1);
    }

    void dialogsKeepTheirKeys()
    {
        // The settings dialog is a child of the main window, while the login dialog and stranger
        // are separate top-level windows; none of them may pass keys to the player.
        SettingsDialog settings(m_main.data(), QString());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        LoginDialog login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QWidget stranger;
        stranger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stranger));
        // Both a modifier binding and a plain one are tried in every window.
        for (QWindow *window : {settings.windowHandle(), login.windowHandle(), stranger.windowHandle()}) {
            send(window, tap(Qt::Key_S, Qt::ControlModifier));
            send(window, tap(Qt::Key_Space));
        }
        settle();
        QCOMPARE(m_player->calls, QStringList());
        // With the dialogs hidden but stranger still open, the main window's keys work again.
        login.hide();
        settings.hide();
        send(m_main->windowHandle(), tap(Qt::Key_S, Qt::ControlModifier));
        settle();
        QCOMPARE(m_player->calls, QStringList{"Stop"});
    }

    void nothingWithoutMainWindowOrList()
    {
        // Without a main widget, even Space sent to the main window itself does nothing.
        SetMainWidget(nullptr);
        send(m_main->windowHandle(), tap(Qt::Key_Space));
        settle();
        // Restored before the comparison, so a failure does not leave later tests without a main
        // widget.
        SetMainWidget(m_main.data());
        QCOMPARE(m_player->calls, QStringList());
    }
};

QTEST_MAIN(TestPlayerHotKeys)
#include "tst_playerhotkeys.moc"
