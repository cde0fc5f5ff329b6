/*
 * Builds a page holding one centred label and registers it under its name, so that PageRouter and
 * the main window can find it. The label shows the title for the three known page names and the
 * name itself for any other. The invokable methods only log the call together with the page name.
 */
#include "shell/PlaceholderPage.h"

#include "core/PageRegistry.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString titleOf(const QString &name)
{
    if (name == QLatin1String("lessons"))
        return QStringLiteral("课件库");
    if (name == QLatin1String("player"))
        return QStringLiteral("播放器");
    if (name == QLatin1String("user"))
        return QStringLiteral("学员中心");
    return name;
}
} // namespace

PlaceholderPage::PlaceholderPage(const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
{
    // Puts the page name into the object name, e.g. "placeholderPage_player", so each placeholder
    // can be told apart by object name.
    setObjectName(QStringLiteral("placeholderPage_") + name);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(titleOf(name), this);
    label->setObjectName(QStringLiteral("labelPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // Registration comes last, after the label and layout exist, so a lookup never finds a
    // half-built page.
    RegisterPage(name, this);
}

void PlaceholderPage::SwitchActive()
{
    qDebug() << "PlaceholderPage::SwitchActive" << m_name;
}

void PlaceholderPage::SwitchUnActive()
{
    qDebug() << "PlaceholderPage::SwitchUnActive" << m_name;
}

void PlaceholderPage::SwitchPage(const QString &pageName)
{
    qDebug() << "PlaceholderPage::SwitchPage" << m_name << pageName;
}

void PlaceholderPage::ParseParam(const QString &pageParam)
{
    qDebug() << "PlaceholderPage::ParseParam" << m_name << pageParam;
}

void PlaceholderPage::PlayFile(const QString &path)
{
    qDebug() << "PlaceholderPage::PlayFile: no player yet for" << path;
}

void PlaceholderPage::Pause()
{
    qDebug() << "PlaceholderPage::Pause" << m_name;
}
