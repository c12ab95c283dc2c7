// The settings file when it is not what it should be: junk, a folder, a FIFO,
// a link that leads nowhere readable. The user is told what is wrong (not
// that it "cannot be written"), a file we could not read is kept aside before
// the defaults are written, and nothing crashes or blocks.
#include "logcapture.h"
#include "usersettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList warnings(const LogCapture &log)
{
    QStringList out;
    for (const LogCapture::Entry &e : log.entries()) {
        if (e.type == QtWarningMsg)
            out << e.message;
    }
    return out;
}

} // namespace

class TestUserSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    QString m_original;

    // Where UserSettings keeps its file in this test's own folder.
    QString settingsPath() const { return m_config->filePath(QStringLiteral("KelvoPS/KelvoPS.conf")); }

private Q_SLOTS:
    void initTestCase()
    {
        m_original = QFileInfo(QSettings(QStringLiteral("KelvoPS"), QStringLiteral("KelvoPS")).fileName()).absolutePath();
    }
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config->path());
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
    }
    void cleanup()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFileInfo(m_original).absolutePath());
        m_config.reset();
    }

    void badFilesAreKeptAsideAndDefaultsUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("said");
        QByteArray binary(3000, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 131 + 7) % 256);
        QTest::newRow("binary junk") << "file" << binary << "is not a settings file (it holds binary data)";
        QTest::newRow("stray text") << "file" << QByteArray("[General]\nstartInQuietMode=false\nthis is not a setting\n")
                                    << "is not a settings file (line 3 is not a setting)";
        QTest::newRow("unclosed section") << "file" << QByteArray("[General\nstartInQuietMode=false\n")
                                          << "is not a settings file (line 1 is not a setting)";
        QTest::newRow("not UTF-8") << "file" << QByteArray("[General]\nx=\xff\xfe\n") << "is not a settings file (it is not UTF-8 text)";
        QTest::newRow("larger than 1 MB") << "file" << QByteArray("a=b\n").repeated(300000)
                                          << "is not a settings file (it is larger than 1 MB)";
        QTest::newRow("link to itself") << "loop" << QByteArray() << "cannot be read (Too many levels of symbolic links)";
        QTest::newRow("FIFO") << "fifo" << QByteArray() << "is a FIFO, not a regular file";
    }

    void badFilesAreKeptAsideAndDefaultsUsed()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        const QString path = settingsPath();
        if (kind == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else if (kind == QLatin1String("loop")) {
            QVERIFY(QFile::link(path, path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }

        LogCapture log("kelvops.core");
        UserSettings settings; // must not block on the FIFO
        const QStringList said1 = warnings(log);
        QCOMPARE(said1.size(), 1);
        QVERIFY2(said1.first().contains(said), qPrintable(said1.first()));
        QVERIFY2(!said1.first().contains(QStringLiteral("cannot be written")), qPrintable(said1.first()));
        QCOMPARE(settings.storeProblem(), std::optional<QString>(said1.first()));

        // Kept aside, byte for byte (or as the same kind of entry), under a name the warning gives.
        const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                      .entryList({QStringLiteral("KelvoPS.conf.broken-*")}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        const QString asidePath = QFileInfo(path).absoluteDir().filePath(aside.first());
        QVERIFY2(said1.first().contains(asidePath), qPrintable(said1.first()));
        if (kind == QLatin1String("file"))
            QCOMPARE(readAll(asidePath), content);
        else
            QVERIFY(QFileInfo(asidePath).isSymLink() || QFileInfo(asidePath).exists());

        // Defaults, and the secret is written to a fresh, proper file.
        QCOMPARE(settings.startInQuietMode(), true);
        QCOMPARE(settings.allowComputerControl(), false);
        const QString secret = settings.bridgeSecret();
        QVERIFY(UserSettings::isWellFormedBridgeSecret(secret));
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        UserSettings again;
        QCOMPARE(again.bridgeSecret(), secret);
        QVERIFY(!again.storeProblem());
        QCOMPARE(warnings(log).size(), 1); // nothing more to say
    }

    void folderInPlaceIsNamedAndLeftAlone()
    {
        const QString path = settingsPath();
        QVERIFY(QDir().mkpath(path));
        QFile inside(QDir(path).filePath(QStringLiteral("keep.txt")));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("user data");
        inside.close();

        LogCapture log("kelvops.core");
        UserSettings settings;
        QCOMPARE(settings.startInQuietMode(), true);
        settings.setStartInQuietMode(false); // cannot be kept, must not crash
        const QString secret = settings.bridgeSecret();
        QVERIFY(UserSettings::isWellFormedBridgeSecret(secret));
        UserSettings().bridgeSecret();

        const QStringList said = warnings(log);
        QCOMPARE(said.size(), 2);
        QVERIFY2(said.at(0).contains(QStringLiteral("is a folder, not a file")), qPrintable(said.at(0)));
        // The secret's warning says why the file cannot be written.
        QVERIFY2(said.at(1).contains(QStringLiteral("cannot be written (it is a folder, not a file)")), qPrintable(said.at(1)));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(readAll(inside.fileName()), QByteArray("user data"));
    }

    // The control: a proper file is read as it is, with nothing said.
    void properFileIsReadAsItIs()
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("; written by hand\n[General]\nstartInQuietMode=false\nreadResponsesAloud=true\n\n");
        f.close();
        LogCapture log("kelvops.core");
        UserSettings settings;
        QVERIFY(!settings.storeProblem());
        QCOMPARE(settings.startInQuietMode(), false);
        QCOMPARE(settings.readResponsesAloud(), true);
        QVERIFY(warnings(log).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
