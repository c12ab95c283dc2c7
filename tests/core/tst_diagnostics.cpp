// The diagnostic log and the reading of secrets from outside the program.
#include "diagnosticlog.h"
#include "localenvironment.h"
#include "outputcapture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Messages sent through this category reach the handler that installDiagnosticMessageHandler sets
// up, so the slots can feed the log through the ordinary Qt logging macros.
Q_LOGGING_CATEGORY(lcTest, "kelvops.test")

namespace {

// The messages of the log file's lines, each line checked against the format.
QStringList logMessages(const QString &path)
{
    QFile f(path);
    // A missing or unopenable file gives an empty list, which is what the no-log-file row expects.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Captures the message after the '[date time.mmm] ' prefix. It is static so it is compiled
    // once.
    static const QRegularExpression format(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (.*)$)"));
    QStringList messages;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = format.match(line);
        // A line not in the format is kept with a marker instead of being dropped, so the
        // comparison fails and shows that line.
        messages << (m.hasMatch() ? m.captured(1) : QStringLiteral("NOT IN THE LOG FORMAT: ") + line);
    }
    return messages;
}

} // namespace

// Each slot installs a handler with its own options and removes it by installing nullptr before
// checking, so every slot starts from Qt's default handler.
class TestDiagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The default log is the test-mode data folder's, never the user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // ESC and C1 control characters are removed and the printable rest of a sequence stays, so
    // '\x1b[2J' leaves '[2J'. Each CR or LF becomes one blank, so CR LF gives two. A positive
    // maxChars cuts after that many characters and reports how many were dropped: ten characters
    // at 4 keep 'abcd' and report 6 more. 0 means no cut, and text exactly at the limit is not
    // cut.
    void terminalSafeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Photoshop: done" << 0 << "Photoshop: done";
        QTest::newRow("escape sequence") << "a\x1b[2Jb" << 0 << "a[2Jb";
        QTest::newRow("line breaks become blanks") << "one\ntwo\r\nthree" << 0 << "one two  three";
        QTest::newRow("C1 controls") << QStringLiteral("x\u009b31my") << 0 << "x31my";
        QTest::newRow("cut") << "abcdefghij" << 4 << "abcd ... (6 more characters)";
        QTest::newRow("not cut at the limit") << "abcd" << 4 << "abcd";
    }
    void terminalSafeText()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, expected);
        // The leading :: selects the free function, which the slot of the same name would
        // otherwise hide.
        QCOMPARE(::terminalSafeText(text, maxChars), expected);
    }

    // One line per message, in the log's format, however long or odd the message.
    void handlerWritesOneLinePerMessage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log/app_debug.log"));
        // Option fields that are not named keep the defaults of their type.
        installDiagnosticMessageHandler({.verbose = false, .writeLogFile = true, .logFilePath = path});
        qCInfo(lcTest) << "first";
        qCInfo(lcTest).noquote() << QStringLiteral("two\nlines\x1b[2J");
        // Ten times the line limit must come out as one cut line, well under the limit plus 64
        // characters, ending with the dropped-character count.
        qCInfo(lcTest).noquote() << QString(10 * maxDiagnosticLineChars, QLatin1Char('x'));
        // Installing nullptr restores Qt's default handler, so nothing logged after this point
        // goes to the file.
        qInstallMessageHandler(nullptr);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three messages must give three lines: the embedded newline in the second message must
        // not start a new line.
        QCOMPARE(lines.size(), 3);
        static const QRegularExpression format(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (.*)$)"));
        QStringList messages;
        for (const QString &line : lines) {
            const auto m = format.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            messages << m.captured(1);
        }
        QCOMPARE(messages.at(0), QStringLiteral("first"));
        // The newline became a blank and the ESC was dropped, which leaves '[2J'.
        QCOMPARE(messages.at(1), QStringLiteral("two lines[2J"));
        QVERIFY(messages.at(2).size() < maxDiagnosticLineChars + 64);
        QVERIFY(messages.at(2).endsWith(QStringLiteral("more characters)")));
    }

    // writeLog() goes through the handler's sink: the configured file (not
    // the default one), one line in the same format, and standard error by
    // the same rule: only with --verbose, or for warnings.
    void writeLogGoesThroughTheOneSink_data()
    {
        // The file gets the message only when writeLogFile is set. Standard error gets it at info
        // level only with verbose, and always for a warning.
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<bool>("logFile");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("onStandardError");
        QTest::newRow("writeLog, quiet") << false << true << "writeLog" << false;
        QTest::newRow("writeLog, verbose") << true << true << "writeLog" << true;
        QTest::newRow("writeLog, no log file") << false << false << "writeLog" << false;
        QTest::newRow("information, quiet") << false << true << "info" << false;
        QTest::newRow("information, verbose") << true << true << "info" << true;
        QTest::newRow("warning, quiet") << false << true << "warning" << true;
    }
    void writeLogGoesThroughTheOneSink()
    {
        QFETCH(bool, verbose);
        QFETCH(bool, logFile);
        QFETCH(QString, source);
        QFETCH(bool, onStandardError);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log/app_debug.log"));
        // Using the row tag makes each message unique, so a line left by another row cannot
        // satisfy the checks.
        const QString message = QStringLiteral("sink check: ") + QLatin1StringView(QTest::currentDataTag());
        installDiagnosticMessageHandler({.verbose = verbose, .writeLogFile = logFile, .logFilePath = path});
        OutputCapture err(stderr);
        if (source == QStringLiteral("writeLog"))
            writeLog(message);
        else if (source == QStringLiteral("info"))
            qCInfo(lcTest).noquote() << message;
        else
            qCWarning(lcTest).noquote() << message;
        // errText holds what reached stderr between the capture's construction and release(). It
        // is taken before the handler is removed, so only the one logging call is compared.
        const QString errText = err.release();
        qInstallMessageHandler(nullptr);

        QCOMPARE(logMessages(path), logFile ? QStringList{message} : QStringList{});
        // The default log path, kept out of the user's folders by test mode, must not receive the
        // message, so writeLog has to use the configured file.
        QVERIFY2(!logMessages(diagnosticLogPath()).contains(message), qPrintable(diagnosticLogPath()));
        // Standard error shows 'kelvops: ' and the message, ended by a newline, without the
        // timestamp that the file line gets.
        QCOMPARE(errText, onStandardError ? QStringLiteral("kelvops: ") + message + QLatin1Char('\n') : QString());
    }

    // Lines from both paths land in one file in the order they were logged.
    void writeLogAndTheHandlerInterleave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app_debug.log"));
        installDiagnosticMessageHandler({.verbose = false, .writeLogFile = true, .logFilePath = path});
        writeLog(QStringLiteral("one"));
        qCInfo(lcTest) << "two";
        // writeLog cleans its text the same way the handler does: the newline becomes a blank and
        // ESC is dropped.
        writeLog(QStringLiteral("three\nlines\x1b[2J"));
        qCInfo(lcTest) << "four";
        qInstallMessageHandler(nullptr);
        QCOMPARE(logMessages(path), (QStringList{"one", "two", "three lines[2J", "four"}));
    }

    // A message that repeats the one before is counted, not written again;
    // the count follows when another message comes or the log is flushed.
    void repeatedMessagesAreFolded_data()
    {
        // A run of N identical messages writes the first one, then a line saying it was repeated
        // N-1 times, with 'time' for one. For example, 20001 copies followed by 'done' give the
        // message, '… repeated 20000 times', and then 'done'.
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("lines");
        QStringList flood(20001, QStringLiteral("server event: rate_limits.updated"));
        flood << QStringLiteral("done");
        QTest::newRow("a flood, then another message")
            << flood << QStringList{"server event: rate_limits.updated", QStringLiteral("\u2026 repeated 20000 times"), "done"};
        QTest::newRow("once more, at the end")
            << QStringList{"a", "a"} << QStringList{"a", QStringLiteral("\u2026 repeated 1 time")};
        QTest::newRow("alternating messages are all kept")
            << QStringList{"a", "b", "a", "b"} << QStringList{"a", "b", "a", "b"};
        QTest::newRow("runs fold one by one")
            << QStringList{"a", "a", "a", "b", "b", "a"}
            << QStringList{"a", QStringLiteral("\u2026 repeated 2 times"), "b", QStringLiteral("\u2026 repeated 1 time"), "a"};
        // Folding compares what is written: the same line after cleaning is a repeat.
        QTest::newRow("same after cleaning") << QStringList{"x\ny", "x y"} << QStringList{"x y", QStringLiteral("\u2026 repeated 1 time")};
    }
    void repeatedMessagesAreFolded()
    {
        QFETCH(QStringList, logged);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app_debug.log"));
        installDiagnosticMessageHandler({.verbose = false, .writeLogFile = true, .logFilePath = path});
        for (const QString &message : std::as_const(logged))
            qCInfo(lcTest).noquote() << message;
        // Flushing writes a pending repeat count, which rows that end on a repeat, such as 'a',
        // 'a', need.
        flushDiagnosticLog();
        qInstallMessageHandler(nullptr);
        QCOMPARE(logMessages(path), lines);
    }

    // The log stays under its cap: full files are rotated, the oldest
    // dropped, and the newest lines are always in the current file.
    void logIsCappedAndRotated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app_debug.log"));
        // With a 2000-byte cap and about 800 KB written, the file rotates many times. keptFiles =
        // 3 keeps the current file plus .1 and .2, and .3 must not exist.
        constexpr qint64 cap = 2000;
        installDiagnosticMessageHandler(
            {.verbose = false, .writeLogFile = true, .logFilePath = path, .maxFileBytes = cap, .keptFiles = 3});
        constexpr int count = 20000; // distinct server events, about 800 KB of lines
        for (int i = 0; i < count; ++i)
            writeLog(QStringLiteral("server event %1: response.audio_transcript.delta").arg(i));
        qInstallMessageHandler(nullptr);

        QStringList kept;
        // Read oldest first, .2 then .1 then the current file, so the joined list is in logging
        // order.
        for (const QString &name : {path + QStringLiteral(".2"), path + QStringLiteral(".1"), path}) {
            QVERIFY2(QFileInfo::exists(name), qPrintable(name));
            QVERIFY2(QFileInfo(name).size() <= cap, qPrintable(name));
            kept += logMessages(name);
        }
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".3")));
        // The newest lines, in order and without a gap, end with the last one.
        QVERIFY(kept.size() > 3);
        // If k lines survive, they must be events count-k to count-1. For example, 120 kept lines
        // are events 19880 to 19999.
        const int first = count - int(kept.size());
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(kept.at(i), QStringLiteral("server event %1: response.audio_transcript.delta").arg(first + i));
    }

    // With keptFiles = 1 no numbered file is kept: a full file is replaced by a fresh one. Only
    // the current file remains, under 200 bytes and ending with the last line.
    void oneKeptFileStartsAfresh()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app_debug.log"));
        installDiagnosticMessageHandler(
            {.verbose = false, .writeLogFile = true, .logFilePath = path, .maxFileBytes = 200, .keptFiles = 1});
        for (int i = 0; i < 50; ++i)
            writeLog(QStringLiteral("line %1").arg(i));
        qInstallMessageHandler(nullptr);
        QVERIFY(QFileInfo(path).size() <= 200);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".1")));
        QCOMPARE(logMessages(path).last(), QStringLiteral("line 49"));
    }

    // A value with a control character, tab included, or longer than maxSecretChars gets a message
    // that names the problem. A normal value gets none.
    void secretProblems_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        QTest::newRow("fine") << "sk-abc123" << "";
        QTest::newRow("control character") << "sk-\x01" << "control characters";
        QTest::newRow("tab") << "sk-\tx" << "control characters";
        QTest::newRow("huge") << QString(LocalEnvironment::maxSecretChars + 1, QLatin1Char('k')) << "longer than";
    }
    void secretProblems()
    {
        QFETCH(QString, value);
        QFETCH(QString, problem);
        const auto found = LocalEnvironment::secretProblem(QStringLiteral("OPENAI_API_KEY"), value);
        if (problem.isEmpty()) {
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            QVERIFY2(found->contains(problem), qPrintable(*found));
            // The message must not repeat the secret value itself.
            QVERIFY(!found->contains(value));
        }
    }

    // Only a small regular file is read; a FIFO would block for ever.
    void envFileMustBeASmallRegularFile()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // A FIFO with no writer would block an open or a read, so parseEnvFile must return no
        // value without waiting.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(LocalEnvironment::parseEnvFile(fifo, QStringLiteral("K")), std::nullopt);

        const QString zero = dir.filePath(QStringLiteral("zero"));
        // The link leads to a device that never ends, so it must be refused as well.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
        QCOMPARE(LocalEnvironment::parseEnvFile(zero, QStringLiteral("K")), std::nullopt);

        const QString big = dir.filePath(QStringLiteral("big"));
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 'K=' plus maxEnvFileBytes bytes is two bytes over the limit, so the size check alone
            // must refuse the file.
            f.write("K=" + QByteArray(LocalEnvironment::maxEnvFileBytes, 'v'));
        }
        QCOMPARE(LocalEnvironment::parseEnvFile(big, QStringLiteral("K")), std::nullopt);

        const QString fine = dir.filePath(QStringLiteral("fine"));
        {
            QFile f(fine);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("K=v\n");
        }
        QCOMPARE(LocalEnvironment::parseEnvFile(fine, QStringLiteral("K")), QStringLiteral("v"));
        // A link to a regular file is followed, as before.
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(fine, link));
        QCOMPARE(LocalEnvironment::parseEnvFile(link, QStringLiteral("K")), QStringLiteral("v"));
    }
};

// The generated main runs this class's slots, and the .moc include adds its meta-object code.
QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
