/*
 * Loads the embedded translation and the global style sheet from resources and turns on plug-ins
 * and scripts for all web views. Each loader reports failure with a box and returns false.
 */
#include "app/StartupResources.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QTranslator>
#include <QWebSettings>

bool LoadTranslation(QTranslator &translator)
{
    // Empty directory, search delimiters and suffix, so the resource path is loaded exactly as
    // given.
    if (!translator.load(QStringLiteral(":/lang/qt_zh_CN.qm"), QString(), QString(), QString())) {
        qDebug() << "translation :/lang/qt_zh_CN.qm did not load";
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Language file load failed!"),
                              QMessageBox::Ok);
        return false;
    }
    // Installed only after a successful load; the application keeps using the translator, so the
    // caller must keep the object alive.
    QApplication::installTranslator(&translator);
    return true;
}

bool LoadStyleSheet(QApplication &application)
{
    QFile styleFile(QStringLiteral(":/style/global.qss"));
    if (!styleFile.open(QIODevice::ReadOnly)) {
        qDebug() << "style sheet :/style/global.qss did not open";
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Style file load failed!"),
                              QMessageBox::Ok);
        return false;
    }
    // Read as UTF-8 and applied to every widget of the application.
    application.setStyleSheet(QString::fromUtf8(styleFile.readAll()));
    return true;
}

void ApplyGlobalWebSettings()
{
    QWebSettings *settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptCanAccessClipboard, true);
}
