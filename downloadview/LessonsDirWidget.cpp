/*
 * Builds the lesson directory: a drop-down menu of the top-level lessons (children of class "0")
 * and, for the chosen lesson, a flow of group labels and checkable sub-class buttons, each titled
 * with its video count. Buttons carry their class record, id and a sub-class flag as dynamic
 * properties, and SubClassButtons, the recount and Reload read these back instead of keeping a
 * list of their own. Reload picks the lesson and sub-class from the stored current sub-class (or
 * the first video's class) by walking its ancestor chain, then emits classChanged. Download queue
 * signals restart a zero-delay single-shot timer, so a burst of changes costs one recount, which
 * also refreshes the red dots.
 */
#include "downloadview/LessonsDirWidget.h"

#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "shell/FlowLayout.h"
#include "shell/MenuButton.h"
#include "store/ClassRecords.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include "ui_LessonsDirWidget.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {
// Dynamic property names set on buttons and menu entries: the class record map, its id and the
// sub-class marker; kTitle is a key inside the record map.
const char kInfo[] = "info";
const char kClassId[] = "classid";
const char kSubClassProperty[] = "subclass";
const char kTitle[] = "title";
} // namespace

LessonsDirWidget::LessonsDirWidget(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::LessonsDirWidget)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground, true);
    m_flow = new FlowLayout(m_ui->widgetLessonsDir, 10, 2, 2);
    m_flow->setContentsMargins(10, 15, 10, 10);
    // The lesson menu stays hidden until BuildLessonMenu shows it; choosing a lesson and Reload
    // hide it again.
    m_ui->frameOther->hide();
    connect(m_ui->buttonOther, &QPushButton::clicked, this, &LessonsDirWidget::OtherClicked);
    RegisterPage(QStringLiteral("lessonsdir"), this);

    // With a zero interval and single shot, every start() made before the event loop runs again
    // restarts the same pending timeout, so many queue signals in one pass lead to one
    // RecountSubClasses.
    m_recountTimer.setSingleShot(true);
    m_recountTimer.setInterval(0);
    connect(&m_recountTimer, &QTimer::timeout, this, &LessonsDirWidget::RecountSubClasses);
    DownloadQueue *queue = DownloadQueue::Instance();
    // Item updates pass through queueChanged, which drops the ones that cannot change a count;
    // removals and resets always recount.
    connect(queue, &DownloadQueue::updateItem, this, &LessonsDirWidget::queueChanged);
    // qOverload<> picks the argument-free start(), which keeps the zero interval set above.
    connect(queue, &DownloadQueue::removeItem, &m_recountTimer, qOverload<>(&QTimer::start));
    connect(queue, &DownloadQueue::resetItem, &m_recountTimer, qOverload<>(&QTimer::start));
}

void LessonsDirWidget::queueChanged(const QString &, const QVariant &property)
{
    // Progress comes every second for every download and changes no count.
    const QVariantMap changed = property.toMap();
    // A change without a "status" key reads as -1, so only an explicit status equal to Complete
    // counts as finished; a changed "classid" also moves a video between counts.
    const bool finished = changed.value(QStringLiteral("status"), -1).toInt() == VideoStatus::Complete;
    if (finished || changed.contains(QStringLiteral("classid")))
        m_recountTimer.start();
}

// SQL fragment appended to every count: empty when all videos count, " and status = N" with N as
// VideoStatus::Complete when only finished videos count.
QString LessonsDirWidget::countCondition() const
{
    return m_finishedOnly ? QStringLiteral(" and status = %1").arg(VideoStatus::Complete) : QString();
}

void LessonsDirWidget::RecountSubClasses()
{
    const QString condition = countCondition();
    for (QPushButton *button : SubClassButtons()) {
        const QVariantMap info = button->property(kInfo).toMap();
        const QString id = button->property(kClassId).toString();
        // Rebuilds the same "title(count)" text ShowLesson gives a new button, so both show
        // identical labels.
        const QString text = QStringLiteral("%1(%2)")
                                 .arg(info.value(QLatin1String(kTitle)).toString())
                                 .arg(CountVideosInClass(id, condition));
        if (button->text() != text)
            button->setText(text);
    }
    // After counts change, the red dots on the buttons and the menu entries are refreshed as well.
    ClassNotifyNew();
}

LessonsDirWidget::~LessonsDirWidget() = default;

// Width for items that must fill a whole line of the flow: the minimum width less the flow's side
// margins and 4, never below 40. Example: minimum width 240, margins 10 and 10 give 216.
int LessonsDirWidget::lineWidth() const
{
    const QMargins margins = m_flow->contentsMargins();
    return qMax(40, minimumWidth() - margins.left() - margins.right() - 4);
}

QList<QPushButton *> LessonsDirWidget::SubClassButtons() const
{
    QList<QPushButton *> buttons;
    // Group labels, lines and spacers are skipped by type; a push button without the sub-class
    // property is skipped too. The order is findChildren's order.
    for (QPushButton *button : m_ui->widgetLessonsDir->findChildren<QPushButton *>()) {
        if (button->property(kSubClassProperty).toBool())
            buttons.append(button);
    }
    return buttons;
}

void LessonsDirWidget::SetFinishedOnly(bool finishedOnly)
{
    // Changing the filter drops the chosen class and lesson, clears the directory and opens the
    // lesson menu with no entry selected; the directory stays empty until a lesson is chosen or
    // Reload runs.
    m_finishedOnly = finishedOnly;
    emit classChanged(QStringLiteral("-1"));
    m_currentLesson.clear();
    clearDirectory();
    BuildLessonMenu();
}

void LessonsDirWidget::clearDirectory()
{
    // takeAt(0) until it returns null empties the flow; spacer items have no widget, so only the
    // layout item itself is deleted for them.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
    // The checked button was among the deleted widgets.
    m_currentButton = nullptr;
}

void LessonsDirWidget::BuildLessonMenu()
{
    // Old entries are deleted first, so calling this again never leaves duplicate entries in the
    // menu.
    for (MenuButton *entry : qAsConst(m_lessonEntries))
        delete entry;
    m_lessonEntries.clear();

    QVariantList lessons;
    ClassChildren(QStringLiteral("0"), lessons);
    for (const QVariant &value : qAsConst(lessons)) {
        const QVariantMap lesson = value.toMap();
        const QString id = lesson.value(QStringLiteral("id")).toString();
        auto *entry = new MenuButton(m_ui->frameOther);
        entry->SetTitle(lesson.value(QStringLiteral("title")).toString());
        // A lesson shows a red dot while anything under it is unwatched.
        entry->ShowRedPoint(HasUnwatchedLesson(id));
        entry->setProperty(kInfo, lesson);
        entry->setProperty(kClassId, id);
        // Keeps the entry of the lesson in view marked when the menu is rebuilt.
        entry->SetSelected(id == m_currentLesson);
        connect(entry, &MenuButton::clicked, this, &LessonsDirWidget::OtherMenuClicked);
        m_ui->frameOther->layout()->addWidget(entry);
        m_lessonEntries.append(entry);
    }
    // The menu button's text carries the number of top-level lessons, e.g. "(3)" for three.
    m_ui->buttonOther->setText(QStringLiteral("交费课程（%1）").arg(lessons.size()));
    m_ui->frameOther->show();
}

void LessonsDirWidget::OtherClicked()
{
    // Each click rebuilds the menu, so its red dots and selection are current when it opens.
    BuildLessonMenu();
}

void LessonsDirWidget::OtherClassClicked() {}

void LessonsDirWidget::OtherMenuClicked()
{
    auto *entry = qobject_cast<MenuButton *>(sender());
    if (!entry)
        return;
    m_ui->frameOther->hide();
    const QVariantMap info = entry->property(kInfo).toMap();
    // Only the directory changes here: no classChanged is emitted, so the table keeps its class
    // until a sub-class button is clicked.
    m_currentLesson = info.value(QStringLiteral("id")).toString();
    for (MenuButton *other : qAsConst(m_lessonEntries))
        other->SetSelected(other == entry);
    ShowLesson(m_currentLesson, info.value(QStringLiteral("title")).toString());
}

void LessonsDirWidget::styleSubClassButton(QPushButton *button, bool hasNew)
{
    // The whole style sheet is replaced each time, so a button that loses its red dot also loses
    // the background image.
    QString style = QStringLiteral("QPushButton{color:#999999;background-color:transparent;border:none;"
                                   "font-size:14px;padding:4px 8px;}"
                                   "QPushButton:checked{color:#ffffff;background-color:#ff8a00;}");
    if (hasNew)
        style += QStringLiteral("QPushButton{background-image:url(:/image/ico_red_point.png);"
                                "background-repeat:no-repeat;background-position:top right;}");
    button->setStyleSheet(style);
    button->setProperty("hasnew", hasNew);
}

void LessonsDirWidget::ShowLesson(const QString &lessonId, const QString &title)
{
    qDebug() << "LessonsDirWidget::ShowLesson" << lessonId << title;
    // Layout of a lesson: title, 15-pixel gap, a 1-pixel rule, 10-pixel gap, then for each level
    // its groups. The class tree runs lesson, level, group, sub-class; levels get no widget of
    // their own, their groups follow one another.
    clearDirectory();
    m_ui->buttonOther->show();
    const int width = lineWidth();

    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("labelLessonTitle"));
    titleLabel->setStyleSheet(QStringLiteral("color:#ffffff;font-weight:bold;font-size:14px;"));
    titleLabel->setFixedWidth(width);
    titleLabel->setWordWrap(true);
    m_flow->addWidget(titleLabel);
    m_flow->addItem(new QSpacerItem(width, 15, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto *line = new QFrame;
    line->setFixedSize(width, 1);
    line->setStyleSheet(QStringLiteral("background-color:#444444;border:none;"));
    m_flow->addWidget(line);
    m_flow->addItem(new QSpacerItem(width, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));

    const QString condition = countCondition();
    QVariantList levels;
    ClassChildren(lessonId, levels);
    for (const QVariant &level : qAsConst(levels)) {
        QVariantList groups;
        ClassChildren(level.toMap().value(QStringLiteral("id")).toString(), groups);
        for (const QVariant &groupValue : qAsConst(groups)) {
            const QVariantMap group = groupValue.toMap();
            // Each group label sits between 5-pixel gaps, with its sub-class buttons after it.
            m_flow->addItem(new QSpacerItem(width, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));
            auto *groupLabel = new QLabel(group.value(QStringLiteral("title")).toString());
            groupLabel->setStyleSheet(QStringLiteral("color:#ff8a00;font-weight:bold;font-size:14px;"));
            groupLabel->setFixedWidth(width);
            groupLabel->setWordWrap(true);
            groupLabel->setProperty("group", true);
            m_flow->addWidget(groupLabel);
            m_flow->addItem(new QSpacerItem(width, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));

            QVariantList subClasses;
            ClassChildren(group.value(QStringLiteral("id")).toString(), subClasses);
            for (const QVariant &subValue : qAsConst(subClasses)) {
                const QVariantMap sub = subValue.toMap();
                const QString id = sub.value(QStringLiteral("id")).toString();
                // Text is "title(count)", the count limited by countCondition, e.g. "Unit 1(12)".
                auto *button = new QPushButton(QStringLiteral("%1(%2)")
                                                   .arg(sub.value(QStringLiteral("title")).toString())
                                                   .arg(CountVideosInClass(id, condition)));
                button->setCheckable(true);
                button->setCursor(Qt::PointingHandCursor);
                button->setFocusPolicy(Qt::NoFocus);
                button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
                button->setProperty(kSubClassProperty, true);
                button->setProperty(kInfo, sub);
                button->setProperty(kClassId, id);
                styleSubClassButton(button, HasUnwatchedLesson(id));
                // Both slots run in this connection order: SubClicked stores the id and emits
                // classChanged before LessonsClicked fixes the checked state.
                connect(button, &QPushButton::clicked, this, &LessonsDirWidget::SubClicked);
                connect(button, &QPushButton::clicked, this, &LessonsDirWidget::LessonsClicked);
                m_flow->addWidget(button);
            }
        }
    }
}

void LessonsDirWidget::SubClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    // The id is read from the record map, the same value stored as the classid property.
    const QString id = button->property(kInfo).toMap().value(QStringLiteral("id")).toString();
    // Stored so Reload can bring the student back to this sub-class next time.
    SetUserValue(ValueNames::kCurrentSubClass, id);
    emit classChanged(id);
}

void LessonsDirWidget::LessonsClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    // Exclusive checking done by hand: the former button is unchecked. A checkable button toggles
    // itself off when clicked again, and setChecked(true) below checks it again, so a click never
    // leaves no button checked.
    if (m_currentButton && m_currentButton != button)
        m_currentButton->setChecked(false);
    m_currentButton = button;
    button->setChecked(true);
}

void LessonsDirWidget::Reload()
{
    // Without a stored sub-class, the class of the first video found is used, and under
    // finished-only the first complete one.
    QString current = UserValue(ValueNames::kCurrentSubClass).toString();
    if (current.isEmpty()) {
        QVariantList rows;
        // The fragment is either " where status = N  limit 1" or " limit 1".
        SelectVideos((m_finishedOnly ? QStringLiteral(" where status = %1 ").arg(VideoStatus::Complete) : QString()) + QStringLiteral(" limit 1"),
                     {QStringLiteral("classid")}, rows);
        if (!rows.isEmpty())
            current = rows.first().toMap().value(QStringLiteral("classid")).toString();
    }
    // chain holds the ancestors then the class itself, so chain.at(1) is the lesson and
    // chain.at(4) the sub-class, matching lesson, level, group and sub-class in ShowLesson.
    QStringList chain;
    if (!current.isEmpty()) {
        ClassAncestors(current, chain);
        chain.append(current);
    }
    qDebug() << "LessonsDirWidget::Reload" << chain;

    // With fewer than five entries no sub-class is known, so the first menu entry is shown; this
    // relies on BuildLessonMenu having run, or nothing is shown.
    if (chain.size() < 5) {
        if (!m_lessonEntries.isEmpty()) {
            MenuButton *first = m_lessonEntries.first();
            m_currentLesson = first->property(kClassId).toString();
            first->SetSelected(true);
            ShowLesson(m_currentLesson, first->Title());
        }
    } else {
        // Example: chain [a, L, V, G, S] shows lesson L and checks the button of S. The title
        // stays empty if no menu entry has id L.
        m_currentLesson = chain.at(1);
        QString title;
        for (MenuButton *entry : qAsConst(m_lessonEntries)) {
            entry->SetSelected(entry->property(kClassId).toString() == m_currentLesson);
            if (entry->property(kClassId).toString() == m_currentLesson)
                title = entry->Title();
        }
        ShowLesson(m_currentLesson, title);
    }
    m_ui->frameOther->hide();

    const QList<QPushButton *> buttons = SubClassButtons();
    // A lesson without sub-classes emits no classChanged.
    if (buttons.isEmpty())
        return;
    QPushButton *chosen = nullptr;
    if (chain.size() >= 5) {
        for (QPushButton *button : buttons) {
            if (button->property(kClassId).toString() == chain.at(4))
                chosen = button;
        }
    }
    // A stored sub-class that the catalogue no longer holds falls back to the
    // first one, so the table never shows a class the directory does not.
    if (!chosen)
        chosen = buttons.first();
    if (m_currentButton && m_currentButton != chosen)
        m_currentButton->setChecked(false);
    m_currentButton = chosen;
    chosen->setChecked(true);
    // Emitted on every Reload, even when the class is the one already shown.
    emit classChanged(chosen->property(kClassId).toString());
}

void LessonsDirWidget::ClassNotifyNew()
{
    // Every button's style sheet is set again; buttons without an id are skipped, menu entries are
    // not.
    for (QPushButton *button : SubClassButtons()) {
        const QString id = button->property(kClassId).toString();
        if (!id.isEmpty())
            styleSubClassButton(button, HasUnwatchedLesson(id));
    }
    for (MenuButton *entry : qAsConst(m_lessonEntries))
        entry->ShowRedPoint(HasUnwatchedLesson(entry->property(kClassId).toString()));
}
