/*
 * Collects every ":/image/....png" path named in the global style sheet and in each .ui form of
 * the shell folder, then checks that each path exists in the resources and decodes to an image.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

// Every picture the style sheet and the forms name must be in the
// resources and load: a wrong path only shows as a blank spot on screen.
class TestStylePictures : public QObject
{
    Q_OBJECT

private:
    static QStringList picturesIn(const QString &text)
    {
        QStringList paths;
        // Matching stops at the first character that is not a letter, digit, underscore, dot,
        // slash or hyphen. A path holding any other character is therefore not matched whole.
        QRegularExpressionMatchIterator it = QRegularExpression(R"((:/image/[A-Za-z0-9_./-]+\.png))").globalMatch(text);
        while (it.hasNext())
            paths << it.next().captured(1);
        // A picture named several times is checked only once.
        paths.removeDuplicates();
        return paths;
    }

    static void checkAll(const QStringList &paths, const QString &where)
    {
        for (const QString &path : paths) {
            // A failing QVERIFY2 returns from checkAll, so the rest of that list goes unchecked in
            // that run.
            QVERIFY2(QFile::exists(path), qPrintable(where + " names the missing picture " + path));
            QVERIFY2(!QImage(path).isNull(), qPrintable(path + " does not load"));
        }
    }

private slots:
    void styleSheet()
    {
        QFile sheet(":/style/global.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QStringList paths = picturesIn(QString::fromUtf8(sheet.readAll()));
        // A known picture must be found, so a pattern that matches nothing cannot pass as success.
        QVERIFY(paths.contains(":/image/login_border.png"));
        checkAll(paths, "global.qss");
    }

    void forms()
    {
        // VANTRO_SOURCE_DIR must be defined at build time. The forms are read from the source tree
        // on disk, while the pictures they name are looked up in the resources.
        QDir shell(QStringLiteral(VANTRO_SOURCE_DIR) + "/shell");
        const QStringList forms = shell.entryList({ "*.ui" }, QDir::Files);
        QVERIFY(forms.contains("LoginDialog.ui"));
        for (const QString &name : forms) {
            QFile form(shell.filePath(name));
            QVERIFY(form.open(QIODevice::ReadOnly));
            checkAll(picturesIn(QString::fromUtf8(form.readAll())), name);
        }
    }
};

// No window is shown; QImage decodes pictures without a GUI.
QTEST_GUILESS_MAIN(TestStylePictures)
#include "tst_stylepictures.moc"
