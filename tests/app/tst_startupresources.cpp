/*
 * Checks the three steps from StartupResources: LoadTranslation installs a translator along with
 * Qt's own module catalogues, LoadStyleSheet sets a non-empty application style sheet, and
 * ApplyGlobalWebSettings turns on plugins, JavaScript and clipboard access in the global
 * QWebSettings.
 */
#include "app/StartupResources.h"

#include <QApplication>
#include <QTranslator>
#include <QWebSettings>
#include <QtTest>

class TestStartupResources : public QObject
{
    Q_OBJECT

private slots:
    void translationLoadsWithItsModuleCatalogues()
    {
        QTranslator translator;
        QVERIFY(LoadTranslation(translator));
        // Qt's own dialog buttons speak Chinese once it is installed.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        // Removing the translator leaves later tests untranslated.
        QCoreApplication::removeTranslator(&translator);
    }

    void styleSheetIsApplied()
    {
        QVERIFY(LoadStyleSheet(*qApp));
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    void webSettings()
    {
        ApplyGlobalWebSettings();
        QWebSettings *settings = QWebSettings::globalSettings();
        QVERIFY(settings->testAttribute(QWebSettings::PluginsEnabled));
        QVERIFY(settings->testAttribute(QWebSettings::JavascriptEnabled));
        QVERIFY(settings->testAttribute(QWebSettings::JavascriptCanAccessClipboard));
    }
};

QTEST_MAIN(TestStartupResources)
#include "tst_startupresources.moc"
