/*
 * Checks how the product configuration is read from an info map, how local .env.local files are
 * parsed and searched, how user settings and their bridge secret are stored, and how diagnostic
 * log lines are appended. initTestCase must run first. It points the XDG data and config folders
 * into a temporary home and sets the application name, so the settings and log files that later
 * slots create land in that home. The slots run in declaration order and share one settings file,
 * so a value stored by one slot can be seen by the next. unwritableSettingsAreReportedOnce
 * redirects the user-scope settings path and puts it back before it verifies anything.
 */
#include "diagnosticlog.h"
#include "localenvironment.h"
#include "productconfiguration.h"
#include "usersettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Creates the folder if needed, writes content as that folder's .env.local and returns the file's
// path.
QString writeFile(const QString &dir, const QByteArray &content)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral(".env.local"));
    QFile f(path);
    // Truncate makes a second call for the same folder replace the earlier content instead of
    // extending it.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}
} // namespace

// Qt Test calls the private slots in declaration order, with initTestCase first. m_home lives as
// long as the object, so its folders stay for the whole run.
class TestConfiguration : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Every file this test writes lands in a folder of its own.
        QVERIFY(m_home.isValid());
        // These must be set before any settings or log path is first asked for, so that
        // QStandardPaths resolves them under m_home.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        // The slots below open the settings file directly with this same name as organisation and
        // application, and expect it to be the file UserSettings writes.
        QCoreApplication::setApplicationName(QStringLiteral("KelvoPS"));
    }

    // Each row gives an info map and the flavor, product ID and key name that fromInfo should
    // derive. Missing keys fall back to internal, kelvops and KELVOPS_OPENAI_API_KEY. Values are
    // trimmed. Key names and the flavor value match case-sensitively, so 'Public' or a lower-case
    // key name keeps the default. A blank or non-string value counts as absent, so 42 as the key
    // name keeps the default name.
    void productConfiguration_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("flavor");
        QTest::addColumn<QString>("productID");
        QTest::addColumn<QString>("keyName");
        QTest::newRow("empty") << QVariantMap{} << "internal" << "kelvops" << "KELVOPS_OPENAI_API_KEY";
        QTest::newRow("public trimmed") << QVariantMap{{"KelvoBuildFlavor", " public\n"}} << "public" << "kelvops" << "KELVOPS_OPENAI_API_KEY";
        QTest::newRow("Public capitalised") << QVariantMap{{"KelvoBuildFlavor", "Public"}} << "internal" << "kelvops" << "KELVOPS_OPENAI_API_KEY";
        QTest::newRow("key name capitalised") << QVariantMap{{"kelvoBuildFlavor", "public"}} << "internal" << "kelvops" << "KELVOPS_OPENAI_API_KEY";
        QTest::newRow("values trimmed") << QVariantMap{{"KelvoProductID", "  kelvops-pro "}, {"KelvoOpenAIEnvironmentKey", "\tMY_KEY"}}
                                        << "internal" << "kelvops-pro" << "MY_KEY";
        QTest::newRow("blank and non-string ignored") << QVariantMap{{"KelvoProductID", "   "}, {"KelvoOpenAIEnvironmentKey", 42}}
                                                      << "internal" << "kelvops" << "KELVOPS_OPENAI_API_KEY";
    }

    // buildFlavor is passed through toString so that each row can name the flavor as plain text.
    void productConfiguration()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, flavor);
        QFETCH(QString, productID);
        QFETCH(QString, keyName);
        const ProductConfiguration c = ProductConfiguration::fromInfo(info);
        QCOMPARE(toString(c.buildFlavor), flavor);
        QCOMPARE(c.productID, productID);
        QCOMPARE(c.openAIEnvironmentKeyName, keyName);
    }

    // current() is expected to agree with the embedded info on the product ID, so both come from
    // the same embedded map.
    void embeddedInfoIsRead()
    {
        QCOMPARE(ProductConfiguration::embeddedInfo().value(QStringLiteral("KelvoProductID")).toString(), QStringLiteral("kelvops"));
        QCOMPARE(ProductConfiguration::current().productID, QStringLiteral("kelvops"));
    }

    // Rows trace parseEnvText. The line is trimmed and must start with the exact name followed
    // directly by '='. The value is everything after the first '='. Leading and trailing quote
    // characters of either kind are stripped, even when unpaired or mixed, while inner quotes
    // stay. Lines without '=' are skipped, and the first matching line wins.
    void envFileParsing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // "<none>" for no entry
        QTest::newRow("plain") << QByteArray("OPENAI_API_KEY=sk-1\n") << "sk-1";
        QTest::newRow("double quotes") << QByteArray("OPENAI_API_KEY=\"sk-2\"") << "sk-2";
        QTest::newRow("single quotes") << QByteArray("OPENAI_API_KEY='sk-3'") << "sk-3";
        QTest::newRow("opening quote only") << QByteArray("OPENAI_API_KEY=\"sk-4") << "sk-4";
        QTest::newRow("mixed quote runs") << QByteArray("OPENAI_API_KEY='\"sk-5\"'") << "sk-5";
        QTest::newRow("inner quotes stay") << QByteArray("OPENAI_API_KEY=a\"b'c") << "a\"b'c";
        QTest::newRow("equals in value") << QByteArray("OPENAI_API_KEY=a=b==c") << "a=b==c";
        // Trimming removes the trailing blanks and CR of the whole line, but the value itself is
        // not trimmed, so '  sk-6  \r' gives '  sk-6'.
        QTest::newRow("line trimmed, blanks after = stay") << QByteArray("   OPENAI_API_KEY=  sk-6  \r\n") << "  sk-6";
        QTest::newRow("blank before = does not match") << QByteArray("OPENAI_API_KEY =sk-7") << "<none>";
        QTest::newRow("export prefix does not match") << QByteArray("export OPENAI_API_KEY=sk-8") << "<none>";
        QTest::newRow("comment") << QByteArray("  # OPENAI_API_KEY=sk-9\n") << "<none>";
        QTest::newRow("case-sensitive name") << QByteArray("openai_api_key=sk-10") << "<none>";
        QTest::newRow("first match wins") << QByteArray("OPENAI_API_KEY=first\nOPENAI_API_KEY=second") << "first";
        // Within one text an empty value still counts as found and ends the search. Across files,
        // value() treats it as absent (see lookupOrder).
        QTest::newRow("empty value") << QByteArray("OPENAI_API_KEY=\nOPENAI_API_KEY=later") << "";
        QTest::newRow("no equals skipped") << QByteArray("OPENAI_API_KEY\nOPENAI_API_KEY=x") << "x";
        QTest::newRow("CRLF file") << QByteArray("A=1\r\nOPENAI_API_KEY=crlf\r\n") << "crlf";
    }

    void envFileParsing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const auto v = LocalEnvironment::parseEnvText(QString::fromUtf8(content), QStringLiteral("OPENAI_API_KEY"));
        QCOMPARE(v.value_or(QStringLiteral("<none>")), expected);
    }

    // For exeDir root/prefix/bin, candidateFiles yields the working folder, then root, then
    // root/prefix, then res, each with .env.local appended and the path cleaned. value() tries the
    // environment variable first unless it is empty. Otherwise it takes the first candidate whose
    // entry is non-empty.
    void lookupOrder()
    {
        const QByteArray key = "KELVOPS_TEST_LOOKUP_KEY";
        // Unsetting first keeps a variable inherited from the calling shell from winning over the
        // files.
        qunsetenv(key);
        QTemporaryDir tmp;
        const QString work = tmp.filePath(QStringLiteral("work"));
        const QString exeDir = tmp.filePath(QStringLiteral("root/prefix/bin"));
        // Only exeDir is created. The work and res folders need not exist for candidateFiles to
        // list them.
        QDir().mkpath(exeDir);
        const QStringList candidates = LocalEnvironment::candidateFiles(work, exeDir, tmp.filePath(QStringLiteral("res")));
        QCOMPARE(candidates, (QStringList{
                                 QDir::cleanPath(work + QStringLiteral("/.env.local")),
                                 QDir::cleanPath(tmp.filePath(QStringLiteral("root/.env.local"))),
                                 QDir::cleanPath(tmp.filePath(QStringLiteral("root/prefix/.env.local"))),
                                 QDir::cleanPath(tmp.filePath(QStringLiteral("res/.env.local"))),
                             }));

        // Nothing anywhere.
        QVERIFY(!LocalEnvironment::value(QString::fromLatin1(key), candidates));
        // A later file is used when an earlier one has an empty value.
        writeFile(work, key + "=\n");
        // work now holds an empty value, so the search moves past it. root has no file yet, so
        // root/prefix supplies the value.
        writeFile(tmp.filePath(QStringLiteral("root/prefix")), key + "=from-prefix\n");
        QCOMPARE(LocalEnvironment::value(QString::fromLatin1(key), candidates).value_or(QString()), QStringLiteral("from-prefix"));
        // The first file with a value wins.
        writeFile(tmp.filePath(QStringLiteral("root")), key + "=from-root\n");
        // root comes before root/prefix in the list, so its file now wins.
        QCOMPARE(LocalEnvironment::value(QString::fromLatin1(key), candidates).value_or(QString()), QStringLiteral("from-root"));
        // An empty environment variable hides nothing; a set one wins untrimmed.
        qputenv(key, "");
        // An empty variable is treated like an unset one, and the files still decide.
        QCOMPARE(LocalEnvironment::value(QString::fromLatin1(key), candidates).value_or(QString()), QStringLiteral("from-root"));
        qputenv(key, " env ");
        // A non-empty variable is returned as is, blanks included, ahead of every file.
        QCOMPARE(LocalEnvironment::value(QString::fromLatin1(key), candidates).value_or(QString()), QStringLiteral(" env "));
        // Unset again so that the variable does not leak into later slots.
        qunsetenv(key);
    }

    // The working folder equals exeDir's parent, so the working folder's file and the one-up file
    // are the same path and are listed once, at the working folder's place. The empty resource
    // folder adds no entry, which leaves two entries.
    void duplicateFoldersAreReadOnce()
    {
        QTemporaryDir tmp;
        const QString exeDir = tmp.filePath(QStringLiteral("a/b"));
        // Working directory == the folder that contains the executable's folder.
        const QStringList c = LocalEnvironment::candidateFiles(tmp.filePath(QStringLiteral("a")), exeDir, QString());
        QCOMPARE(c.size(), 2);
        QCOMPARE(c.first(), QDir::cleanPath(tmp.filePath(QStringLiteral("a/.env.local"))));
    }

    // value() skips a candidate it cannot read and moves on to the next one.
    void unreadableFileIsSkipped()
    {
        QTemporaryDir tmp;
        const QString dirAsFile = tmp.filePath(QStringLiteral("x/.env.local"));
        // mkpath turns .env.local itself into a folder, so opening it as a file fails.
        QDir().mkpath(dirAsFile); // a folder where the file should be
        const QString good = writeFile(tmp.filePath(QStringLiteral("y")), "K_UNREADABLE=ok");
        QCOMPARE(LocalEnvironment::value(QStringLiteral("K_UNREADABLE"), {dirAsFile, good}).value_or(QString()), QStringLiteral("ok"));
        // Invalid UTF-8 counts as unreadable.
        const QString bad = writeFile(tmp.filePath(QStringLiteral("z")), "K_UNREADABLE=\xff\xfe");
        // The bad file comes first, so getting 'ok' shows that it was skipped rather than read as
        // an empty or partial value.
        QCOMPARE(LocalEnvironment::value(QStringLiteral("K_UNREADABLE"), {bad, good}).value_or(QString()), QStringLiteral("ok"));
    }

    // UserSettings instances share one stored file, so a value set through one is seen by a fresh
    // one. The bridge secret is made on first request, is 48 characters long, and is returned
    // unchanged to later instances. The file that holds it must not be readable by group or
    // others.
    void userSettingsDefaultsAndSecret()
    {
        UserSettings s;
        QCOMPARE(s.startInQuietMode(), true);
        QCOMPARE(s.readResponsesAloud(), false);
        QCOMPARE(s.allowComputerControl(), false);
        QCOMPARE(s.preferredAssistantProvider(), QStringLiteral("openAI"));
        s.setReadResponsesAloud(true);
        QCOMPARE(UserSettings().readResponsesAloud(), true);
        const QString secret = s.bridgeSecret();
        QCOMPARE(secret.size(), 48);
        QCOMPARE(UserSettings().bridgeSecret(), secret); // generated once, kept
        const QString file = QSettings(QStringLiteral("KelvoPS"), QStringLiteral("KelvoPS")).fileName();
        // Masking the permissions with the group and other read bits must leave nothing set.
        QCOMPARE(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    // A stored secret in any other form could end up as script in the
    // plug-in, so it is replaced, with one warning however often it happens.
    void malformedSecretIsReplacedWithOneWarning()
    {
        // raw writes straight into the settings file under the key UserSettings reads, bypassing
        // UserSettings' own checks.
        QSettings raw(QStringLiteral("KelvoPS"), QStringLiteral("KelvoPS"));
        for (const char *bad : {"abc');alert(1);//", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}) {
            raw.setValue(UserSettings::bridgeSecretKey, QString::fromLatin1(bad));
            // sync writes the value out so the UserSettings created next reads it.
            raw.sync();
            // The warning is expected for the first value. For the second value any such warning
            // fails the test, so at most one warning is given across both stores.
            if (qstrcmp(bad, "abc');alert(1);//") == 0)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not in the expected form")));
            else
                QTest::failOnWarning(QRegularExpression(QStringLiteral("not in the expected form")));
            const QString secret = UserSettings().bridgeSecret();
            // The replacement must itself pass the format check and be stored, so that the next
            // instance returns the same text.
            QVERIFY(UserSettings::isWellFormedBridgeSecret(secret));
            QCOMPARE(UserSettings().bridgeSecret(), secret); // the replacement is kept
        }
    }

    // The user settings path is pointed under a regular file, so the folder can never be created.
    // The first secret request warns once, and the second must not warn again. Since nothing can
    // be stored, each instance makes its own secret.
    void unwritableSettingsAreReportedOnce()
    {
        QTemporaryDir tmp;
        // A folder that cannot be made, even by root: its parent is a file.
        const QString blocker = writeFile(tmp.path(), "x");
        // This is the folder that holds the settings file. Its parent is the base path restored
        // below.
        const QString original = QFileInfo(QSettings(QStringLiteral("KelvoPS"), QStringLiteral("KelvoPS")).fileName())
                                     .absolutePath();
        // From here on, user-scope QSettings resolve under blocker/config, a folder that cannot
        // exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be written")));
        const QString first = UserSettings().bridgeSecret();
        // Set after the first call, so a repeated warning from the second instance fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot be written")));
        const QString second = UserSettings().bridgeSecret();
        // The base path is put back before the checks, so a failing QVERIFY, which returns early,
        // cannot leave later slots pointed at the blocked folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFileInfo(original).absolutePath());
        QVERIFY(UserSettings::isWellFormedBridgeSecret(first));
        QVERIFY(UserSettings::isWellFormedBridgeSecret(second));
        QVERIFY(first != second); // nothing kept: the panel must be reloaded each start
    }

    // formatLogLine puts a bracketed timestamp with zero-padded milliseconds before the message,
    // so 67 ms prints as 067, and ends the line with a newline. writeLog appends one such line per
    // call to diagnosticLogPath.
    void logLinesAreAppended()
    {
        QCOMPARE(formatLogLine(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 67)), QStringLiteral("hello")),
                 QStringLiteral("[2026-01-02 03:04:05.067] hello\n"));
        // Removing the file first means only the two lines written below are counted, whatever an
        // earlier run left.
        QFile::remove(diagnosticLogPath());
        writeLog(QStringLiteral("first"));
        writeLog(QStringLiteral("second"));
        QFile f(diagnosticLogPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece that follows the final newline.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral("] first")));
        QVERIFY(lines[1].endsWith(QStringLiteral("] second")));
        // The written time is not known in advance, so only the shape of the timestamp is matched.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] first$)")).match(lines[0]).hasMatch());
    }
};

// QTEST_GUILESS_MAIN makes a QCoreApplication and runs the slots. The .moc include supplies the
// meta-object code for a Q_OBJECT class that is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
