/*
 * Moves the settings between the application values and the dialog's controls. load reads the
 * stored settings and the machine's auto-start and file-association state, then showSettings fills
 * the controls. save writes every control back and stores the settings. OK and Apply save, and
 * Apply then reloads; every rejection reloads the stored settings. Each hot-key edit is read-only,
 * and the event filter turns key presses into a (modifiers, key) point kept in a property on the
 * edit, which is what save writes.
 */
#include "shell/SettingsDialog.h"

#include "store/ValueNames.h"
#include "ui_SettingsDialog.h"

#include "core/AppValues.h"
#include "platform/AutoStart.h"
#include "platform/FileAssociation.h"
#include "shell/FramelessDialogDrag.h"
#include "shell/HotKeyNames.h"
#include "shell/HotKeyPress.h"
#include "store/Settings.h"

#include <QDebug>
#include <QFileDialog>
#include <QKeyEvent>
#include <QVariantMap>

const char *const SettingsDialog::kPressKeyProperty = "presskey";

namespace {
// The largest limit in KiB/s whose byte count still fits the engine's int.
constexpr int kLargestSpeed = 2097151;
constexpr qint64 kGiB = qint64(1) << 30;
// Properties on the quota spin box: the bytes read from the store and the GB value first shown,
// which save compares against to tell an edit from an untouched box.
const char kStoredQuotaProperty[] = "storedQuotaBytes";
const char kShownQuotaProperty[] = "shownQuota";
} // namespace

SettingsDialog::SettingsDialog(QWidget *parent, const QString &tabName)
    : QDialog(parent)
    , m_ui(new Ui::SettingsDialog)
{
    m_ui->setupUi(this);
    FramelessDialogDrag::SetupWindow(this, false);
    m_drag = new FramelessDialogDrag(this);

    connect(m_ui->buttonClose, &QAbstractButton::clicked, this, &SettingsDialog::ButtonClose);
    connect(m_ui->buttonCancel, &QAbstractButton::clicked, this, &SettingsDialog::ButtonCancel);
    connect(m_ui->buttonOk, &QAbstractButton::clicked, this, &SettingsDialog::ButtonOk);
    connect(m_ui->buttonApply, &QAbstractButton::clicked, this, &SettingsDialog::ButtonApply);
    connect(m_ui->buttonRevertNormal, &QAbstractButton::clicked, this, &SettingsDialog::ButtonReverNormal);
    connect(m_ui->buttonCacheBrowser, &QAbstractButton::clicked, this, &SettingsDialog::ButtonCacheBrowser);
    connect(m_ui->checkSpeedLimit, &QCheckBox::stateChanged, this, &SettingsDialog::SpeedLimitStateChanged);
    // Every way of rejecting, Escape included, reloads the stored settings.
    connect(this, &QDialog::rejected, this, &SettingsDialog::Rejected);
    // Saving happens here, so ButtonOk only needs to accept.
    connect(this, &QDialog::accepted, this, &SettingsDialog::Accepted);

    m_tabs = {
        {m_ui->buttonNormal, m_ui->pageNormal},
        {m_ui->buttonDownload, m_ui->pageDownload},
        {m_ui->buttonLink, m_ui->pageLink},
        {m_ui->buttonHot, m_ui->pageHot},
    };
    for (const Tab &tab : qAsConst(m_tabs))
        connect(tab.button, &QAbstractButton::clicked, this, &SettingsDialog::ButtonSwitch);

    if (tabName == QLatin1String("normal"))
        switchTab(m_ui->buttonNormal);
    else if (tabName == QLatin1String("download"))
        switchTab(m_ui->buttonDownload);
    else
        m_ui->switchWidget->setCurrentWidget(m_ui->pageNormal);

    // Pairs each hot-key editor with the application value it is stored under; this list must
    // exist before load, because showSettings fills the editors from it.
    m_hotKeys = {
        {m_ui->editPlayPause, ValueNames::kHotKeyPlayPause},
        {m_ui->editStop, ValueNames::kHotKeyStop},
        {m_ui->editFF, ValueNames::kHotKeyForward},
        {m_ui->editFB, ValueNames::kHotKeyBackward},
        {m_ui->editFF30, ValueNames::kHotKeyForward30},
        {m_ui->editFB30, ValueNames::kHotKeyBackward30},
        {m_ui->editNote, ValueNames::kHotKeyNote},
        {m_ui->editLoopA, ValueNames::kHotKeyLoopA},
        {m_ui->editLoopB, ValueNames::kHotKeyLoopB},
    };
    load();
    for (const HotKeyEditor &hotKey : qAsConst(m_hotKeys)) {
        // The editors record key presses; nothing may be typed or pasted
        // (read-only also refuses dropped text and the mouse's selection paste;
        // the key presses reach the filter all the same).
        hotKey.edit->setReadOnly(true);
        hotKey.edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        hotKey.edit->setContextMenuPolicy(Qt::NoContextMenu);
        // Routes the editors' events through eventFilter, which turns key presses into
        // combinations.
        hotKey.edit->installEventFilter(this);
    }
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::ButtonClose()
{
    reject();
}

void SettingsDialog::ButtonCancel()
{
    reject();
}

void SettingsDialog::ButtonOk()
{
    accept();
}

void SettingsDialog::ButtonApply()
{
    // Loading right after saving shows what was actually kept, e.g. a download limit typed as
    // 99999999 reads back as 2097151.
    save();
    load();
}

void SettingsDialog::ButtonSwitch()
{
    if (auto *button = qobject_cast<QAbstractButton *>(sender()))
        switchTab(button);
}

void SettingsDialog::switchTab(QAbstractButton *button)
{
    // Checks only the clicked tab's button and shows its page; a button not in the list unchecks
    // every tab and leaves the page unchanged.
    for (const Tab &tab : qAsConst(m_tabs)) {
        if (tab.button == button) {
            tab.button->setChecked(true);
            m_ui->switchWidget->setCurrentWidget(tab.page);
        } else {
            tab.button->setChecked(false);
        }
    }
}

void SettingsDialog::ButtonReverNormal()
{
    // The defaults are shown in the controls only; like any other change they
    // are kept by OK or Apply and dropped by Cancel. The application values
    // stay as they were meanwhile. Start with the desktop and the file
    // association are the machine's state, not settings with a default, so
    // their boxes keep what they show.
    QVariantMap current;
    for (const QString &name : SettingNames())
        current.insert(name, AppValue(name));
    InitDefaultSettings();
    showSettings();
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        SetAppValue(it.key(), it.value());
}

void SettingsDialog::Rejected()
{
    // Reloads the stored settings into the application values, so a change made without a save
    // does not stay in effect.
    LoadSettings();
}

void SettingsDialog::Accepted()
{
    save();
}

void SettingsDialog::ButtonCacheBrowser()
{
    QFileDialog chooser(this, QStringLiteral("请选择文件夹"), QString(), QStringLiteral("file"));
    chooser.setObjectName(QStringLiteral("cacheFolderChooser"));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    // Our own dialog, so that it looks the same everywhere and takes our style.
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setStyleSheet(QStringLiteral("QPushButton{padding:5px;}"));
    // Cancelling the chooser, or a selection with no entry, leaves the cache path as typed; a
    // chosen folder is stored only on OK or Apply.
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty())
        return;
    m_ui->editCachePath->setText(chosen.first());
}

void SettingsDialog::SpeedLimitStateChanged(int state)
{
    if (state == Qt::PartiallyChecked)
        return;
    const bool on = state == Qt::Checked;
    m_ui->editDownloadLimit->setEnabled(on);
    m_ui->editUploadLimit->setEnabled(on);
}

void SettingsDialog::load()
{
    LoadSettings();
    // Auto-start and file association are read from the machine rather than from the stored
    // settings, so showSettings does not touch them.
    m_ui->checkAutoStart->setChecked(IsAutoStart());
    m_ui->checkLinkVantroFile->setChecked(IsFileAssociated());
    showSettings();
}

void SettingsDialog::showSettings()
{
    m_ui->checkStayOnTop->setChecked(AppValue(ValueNames::kStayOnTop).toBool());
    m_ui->checkNotifyMe->setChecked(AppValue(ValueNames::kNotifyMe).toBool());
    if (AppValue(ValueNames::kMinOnClose).toBool())
        m_ui->radioMinOnClose->setChecked(true);
    else
        m_ui->radioExitOnClose->setChecked(true);

    m_ui->editCachePath->setText(AppValue(ValueNames::kCachePath).toString());
    m_ui->checkSpeedLimit->setChecked(AppValue(ValueNames::kSpeedLimit).toBool());
    // setChecked emits stateChanged only when the state changes, so the limit edits are enabled or
    // disabled here explicitly for the loaded state.
    SpeedLimitStateChanged(m_ui->checkSpeedLimit->checkState());
    m_ui->editDownloadLimit->setText(QString::number(AppValue(ValueNames::kDownloadSpeed).toInt()));
    m_ui->editUploadLimit->setText(QString::number(AppValue(ValueNames::kUploadSpeed).toInt()));
    const QVariant fetchAhead = AppValue(ValueNames::kFetchAheadLessons);
    // When the stored value is not a valid QVariant, the box shows 2.
    m_ui->spinFetchAhead->setValue(fetchAhead.isValid() ? fetchAhead.toInt() : 2);
    // Bytes in the store, GB (GiB) in the dialog; 0 is no limit.
    const qint64 quota = AppValue(ValueNames::kVideoQuota).toLongLong();
    // Example: 5368709120 bytes shows as 5 GB, while 1000000000 bytes (about 0.93 GB) can be
    // rounded for display, which is why both the bytes and the shown value are kept.
    m_ui->spinVideoQuota->setValue(quota / double(kGiB));
    m_ui->spinVideoQuota->setProperty(kStoredQuotaProperty, quota);
    // The value is read back after setValue, so it is the rounded one the box actually shows.
    m_ui->spinVideoQuota->setProperty(kShownQuotaProperty, m_ui->spinVideoQuota->value());

    for (const HotKeyEditor &hotKey : qAsConst(m_hotKeys)) {
        const QPoint stored = AppValue(hotKey.setting).toPoint();
        // Kept even when its key has no name, so saving never loses a binding.
        hotKey.edit->setProperty(kPressKeyProperty, stored);
        showCombination(hotKey.edit, stored);
    }
}

int SettingsDialog::speedFromText(const QString &text)
{
    bool ok = false;
    // Parsed as a 64-bit number and capped afterwards: " 512 " gives 512, "abc", "-5" or empty
    // text give 0, and "5000000" gives 2097151.
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0)
        return 0;
    return int(qMin<qlonglong>(value, kLargestSpeed));
}

void SettingsDialog::save()
{
    SetAutoStart(m_ui->checkAutoStart->isChecked());
    SetAppValue(ValueNames::kStayOnTop, m_ui->checkStayOnTop->isChecked());
    SetAppValue(ValueNames::kNotifyMe, m_ui->checkNotifyMe->isChecked());
    SetAppValue(ValueNames::kMinOnClose, m_ui->radioMinOnClose->isChecked());
    SetAppValue(ValueNames::kCachePath, m_ui->editCachePath->text());
    SetAppValue(ValueNames::kSpeedLimit, m_ui->checkSpeedLimit->isChecked());
    SetAppValue(ValueNames::kDownloadSpeed, speedFromText(m_ui->editDownloadLimit->text()));
    SetAppValue(ValueNames::kUploadSpeed, speedFromText(m_ui->editUploadLimit->text()));
    SetAppValue(ValueNames::kFetchAheadLessons, m_ui->spinFetchAhead->value());
    // A quota the box cannot show exactly stays as it was unless edited.
    const qint64 storedQuota = m_ui->spinVideoQuota->property(kStoredQuotaProperty).toLongLong();
    // An exact comparison with the value shown at load. If the box is unchanged, the stored bytes
    // are written back (a negative count as 0). If it changed, the new value is GB times 2^30,
    // rounded; for example 1.5 gives 1610612736.
    if (m_ui->spinVideoQuota->value() != m_ui->spinVideoQuota->property(kShownQuotaProperty).toDouble())
        SetAppValue(ValueNames::kVideoQuota, qRound64(m_ui->spinVideoQuota->value() * kGiB));
    else
        SetAppValue(ValueNames::kVideoQuota, qMax<qint64>(0, storedQuota));
    SetFileAssociation(m_ui->checkLinkVantroFile->isChecked());
    // The property is saved rather than the text, so an editor showing "无" still saves the
    // combination it holds.
    for (const HotKeyEditor &hotKey : qAsConst(m_hotKeys))
        SetAppValue(hotKey.setting, hotKey.edit->property(kPressKeyProperty).toPoint());
    SaveSettings();
}

QString SettingsDialog::CombinationText(const QPoint &combination)
{
    // Example: Shift and Ctrl with a key HotKeyNames calls "F5" give "SHIFT+CTRL+F5". The
    // modifiers always come in the order SHIFT, CTRL, ALT, and any other modifier is left out.
    const QString name = HotKeyNames::NameOf(combination.y());
    if (name.isEmpty())
        return QString();
    QStringList parts;
    if (combination.x() & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (combination.x() & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (combination.x() & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

void SettingsDialog::showCombination(QLineEdit *edit, const QPoint &combination)
{
    const QString text = CombinationText(combination);
    // A key without a name shows "无" but leaves the property untouched, so the editor keeps its
    // previous combination.
    if (text.isEmpty()) {
        edit->setText(QStringLiteral("无"));
        return;
    }
    edit->setText(text);
    edit->setProperty(kPressKeyProperty, combination);
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    QLineEdit *edit = nullptr;
    // Finds out whether the watched object is one of the hot-key editors; events for any other
    // object go to QDialog's filter.
    for (const HotKeyEditor &hotKey : qAsConst(m_hotKeys)) {
        if (hotKey.edit == watched)
            edit = hotKey.edit;
    }
    if (!edit)
        return QDialog::eventFilter(watched, event);

    if (event->type() == QEvent::ShortcutOverride) {
        // Every combination comes to the editor as a key press, shortcuts too.
        event->accept();
        return true;
    }
    // Every key press is consumed, so the edit's own key handling, such as moving the cursor,
    // never runs.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // As the player will see the key on this keyboard layout.
        const QPoint combination = HotKeyPress::Combination(*key);
        showCombination(edit, combination);
        return true;
    }
    return false;
}
