/*
 * Tests CIniFile: the lookup rules of Get and Has, where Set puts a key, Remove, Load and Save
 * round trips, failure on a missing file or folder, and ToNumber. Each file is written as one
 * string with '|' between its lines. LinesOf splits that string into the vector SetLines takes,
 * and JoinLines rebuilds it from Lines(), so an expected file compares as a single string.
 */
#include "updater/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QDir>
#include <QtTest>

namespace {

std::vector<std::string> LinesOf(const QString &text)
{
    std::vector<std::string> lines;
    // Empty text gives no lines at all rather than one empty line, so the "empty file" row below
    // really has zero lines.
    if (text.isEmpty())
        return lines;
    for (const QString &line : text.split(QLatin1Char('|')))
        lines.push_back(line.toStdString());
    return lines;
}

QString JoinLines(const std::vector<std::string> &lines)
{
    QStringList joined;
    for (const std::string &line : lines)
        joined << QString::fromStdString(line);
    // e.g. {"[a]", "", "k=1"} joins to "[a]||k=1"; an empty line shows as "||".
    return joined.join(QLatin1Char('|'));
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void get_data();
    void get();
    void set_data();
    void set();
    void removeDropsOnlyThatSectionsKey();
    void loadAndSaveKeepLines();
    void saveReplacesTheFileWhole();
    void loadOfMissingFileFails();
    void toNumber_data();
    void toNumber();
};

// Lines are written with "|" between them.
void TestIniFile::get_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // The updateFile value has blanks around it, and the updateTime value has four spaces inside
    // it.
    const QString file = QStringLiteral("[update]|VERSION=12|updateFile = http://a/b;2;x |[time]|updateTime=2024-01-02    03:04:05");
    QTest::newRow("plain") << file << "update" << "VERSION" << "12";
    QTest::newRow("names ignore case") << file << "UPDATE" << "version" << "12";
    QTest::newRow("value trimmed") << file << "update" << "updateFile" << "http://a/b;2;x";
    QTest::newRow("blanks inside kept") << file << "time" << "updateTime" << "2024-01-02    03:04:05";
    // A key belongs only to its own section, so VERSION is not found under [time].
    QTest::newRow("key of another section") << file << "time" << "VERSION" << "<default>";
    QTest::newRow("missing section") << file << "other" << "VERSION" << "<default>";
    QTest::newRow("missing key") << file << "update" << "nothing" << "<default>";
    // Blanks around a section name, a key name and a value are all ignored.
    QTest::newRow("blank section and key names")
        << QStringLiteral("  [ update ]  |  VERSION  =  7  ") << "update" << "VERSION" << "7";
    // Of a duplicated key and a repeated section, the first k under the first [a] is the one
    // found.
    QTest::newRow("first match wins") << QStringLiteral("[a]|k=1|k=2|[a]|k=3") << "a" << "k" << "1";
    QTest::newRow("value holds =") << QStringLiteral("[a]|k=x=y") << "a" << "k" << "x=y";
    // An empty value still counts as present, so Has is true here.
    QTest::newRow("empty value") << QStringLiteral("[a]|k=") << "a" << "k" << "";
    // Keys above the first section header belong to no section.
    QTest::newRow("keys before any section") << QStringLiteral("k=1|[a]|j=2") << "a" << "k" << "<default>";
}

void TestIniFile::get()
{
    QFETCH(QString, lines);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    CIniFile ini;
    ini.SetLines(LinesOf(lines));
    QCOMPARE(QString::fromStdString(ini.Get(section.toStdString(), key.toStdString(), "<default>")), expected);
    // Has must be true exactly when Get does not fall back to the default.
    QCOMPARE(ini.Has(section.toStdString(), key.toStdString()), expected != QLatin1String("<default>"));
}

void TestIniFile::set_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // The key is matched regardless of case; its text " Version " is kept and only the text after
    // '=' is replaced.
    QTest::newRow("replaces value, keeps key text")
        << "[update]| Version =1|x=2" << "update" << "VERSION" << "5" << "[update]| Version =5|x=2";
    // A new key goes before the section's first empty line, so the blank separator stays after it.
    QTest::newRow("inserted before the first empty line")
        << "[update]|VERSION=1||[time]|a=b" << "update" << "updateFile" << "u" << "[update]|VERSION=1|updateFile=u||[time]|a=b";
    QTest::newRow("inserted before the next section")
        << "[update]|VERSION=1|[time]|a=b" << "update" << "updateFile" << "u" << "[update]|VERSION=1|updateFile=u|[time]|a=b";
    QTest::newRow("inserted at the end of the last section")
        << "[update]|VERSION=1|[time]|a=b" << "time" << "updateTime" << "t" << "[update]|VERSION=1|[time]|a=b|updateTime=t";
    // A missing section is appended at the end together with its key.
    QTest::newRow("section missing: appended")
        << "[update]|VERSION=1" << "time" << "updateTime" << "t" << "[update]|VERSION=1|[time]|updateTime=t";
    QTest::newRow("empty file") << "" << "update" << "VERSION" << "3" << "[update]|VERSION=3";
    // In an empty section, the key goes right after the header and before the blank line.
    QTest::newRow("empty section gets the key right after it")
        << "[time]||[update]|VERSION=1" << "time" << "updateTime" << "t" << "[time]|updateTime=t||[update]|VERSION=1";
    QTest::newRow("key of the same name elsewhere untouched")
        << "[a]|k=1|[b]|k=2" << "b" << "k" << "9" << "[a]|k=1|[b]|k=9";
}

void TestIniFile::set()
{
    QFETCH(QString, lines);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    CIniFile ini;
    ini.SetLines(LinesOf(lines));
    ini.Set(section.toStdString(), key.toStdString(), value.toStdString());
    QCOMPARE(JoinLines(ini.Lines()), expected);
    QCOMPARE(QString::fromStdString(ini.Get(section.toStdString(), key.toStdString())), value);
}

void TestIniFile::removeDropsOnlyThatSectionsKey()
{
    CIniFile ini;
    ini.SetLines(LinesOf(QStringLiteral("[update]|updateTime=x|[time]|updateTime=y|other=1")));
    // Names match regardless of case, and only the key in [time] is removed; a second Remove finds
    // nothing and returns false.
    QVERIFY(ini.Remove("TIME", "UPDATETIME"));
    QCOMPARE(JoinLines(ini.Lines()), QStringLiteral("[update]|updateTime=x|[time]|other=1"));
    QVERIFY(!ini.Remove("time", "updateTime"));
}

void TestIniFile::loadAndSaveKeepLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ver.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // CRLF line ends, a blank line, a ';' comment and no final newline.
    file.write("[update]\r\nVERSION=4\r\n\r\n; note\r\n[time]\r\nupdateTime=2020-01-01    00:00:00");
    file.close();

    CIniFile ini(path.toStdString());
    QVERIFY(ini.Load());
    // Six lines: CRLF makes no extra lines, and the last line counts even without a newline.
    QCOMPARE(ini.Lines().size(), std::size_t(6));
    QCOMPARE(QString::fromStdString(ini.Get("update", "VERSION")), QStringLiteral("4"));
    ini.Set("update", "VERSION", "5");
    QVERIFY(ini.Save());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Save writes LF line ends and a final newline, keeping the blank line and the comment.
    QCOMPARE(file.readAll(),
             QByteArray("[update]\nVERSION=5\n\n; note\n[time]\nupdateTime=2020-01-01    00:00:00\n"));
}

void TestIniFile::saveReplacesTheFileWhole()
{
    // A save must never truncate the file it replaces: a reader that opened
    // the old file (or a crash half-way) sees the old text whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ver.ini"));
    const QByteArray old = "[update]\nVERSION=4\nupdateFile=a;b;c\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    // This reader is opened before the save and must still read the old text afterwards. Only
    // ver.ini may remain in the folder, so no extra file is left.
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));

    CIniFile ini(path.toStdString());
    QVERIFY(ini.Load());
    ini.Set("update", "VERSION", "5");
    QVERIFY(ini.Save());
    QCOMPARE(reader.readAll(), old);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[update]\nVERSION=5\nupdateFile=a;b;c\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("ver.ini") });
}

void TestIniFile::loadOfMissingFileFails()
{
    QTemporaryDir dir;
    CIniFile ini(dir.filePath(QStringLiteral("none.ini")).toStdString());
    // The lines set before a failed Load are cleared.
    ini.SetLines({"[a]"});
    QVERIFY(!ini.Load());
    QVERIFY(ini.Lines().empty());
    CIniFile unwritable(dir.filePath(QStringLiteral("no/such/folder.ini")).toStdString());
    // Save does not create a missing folder.
    QVERIFY(!unwritable.Save());
}

void TestIniFile::toNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("number") << "12" << 12LL;
    QTest::newRow("blanks") << " 7 " << 7LL;
    QTest::newRow("negative") << "-3" << -3LL;
    QTest::newRow("empty") << "" << 0LL;
    QTest::newRow("not a number") << "abc" << 0LL;
    // Leading digits are read and the rest is ignored; text with no number gives 0.
    QTest::newRow("leading digits") << "15beta" << 15LL;
}

void TestIniFile::toNumber()
{
    QFETCH(QString, text);
    QFETCH(qlonglong, expected);
    QCOMPARE(static_cast<qlonglong>(CIniFile::ToNumber(text.toStdString())), expected);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
