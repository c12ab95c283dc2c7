// `kelvops listen --file`: the command line our own checks drive the wake
// phrase listener through. Speech is made now with flite and sox.
#include "programrunner.h"
#include "pssimulator.h"
#include "wavfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

namespace {

struct Result {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

} // namespace

class TestWakeListenCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ProgramRunner m_runner;

    Result listen(const QStringList &arguments, ProgramRunOptions options = {}) const
    {
        options.timeout = std::chrono::seconds(120);
        const ProgramRunner::Result run = m_runner.run(QStringList{QStringLiteral("listen")} + arguments, options);
        Result r;
        r.exitCode = run.exitCode;
        r.lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        r.errors = run.timedOut ? QStringLiteral("timed out\n") + run.err : run.err;
        return r;
    }

    // "text" spoken by one of flite's voices, written as a WAV with sox options.
    QString speech(const QString &name, const QString &text, const QStringList &soxFormat,
                   const QString &voice = QStringLiteral("rms"), double leadSeconds = 0.3)
    {
        const QString raw = m_dir.filePath(name + QStringLiteral(".raw.wav"));
        const QString out = m_dir.filePath(name + QStringLiteral(".wav"));
        if (QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text,
                                                        QStringLiteral("-o"), raw})
            != 0)
            return {};
        if (QProcess::execute(QStringLiteral("sox"), QStringList{raw} + soxFormat + QStringList{out, QStringLiteral("pad"),
                                                                                            QString::number(leadSeconds), QStringLiteral("0.8")})
            != 0)
            return {};
        return out;
    }

    // Several utterances in one WAV file at 16 kHz mono, one after the
    // other, each {text, flite voice}.
    QString joined(const QString &name, const QList<QPair<QString, QString>> &utterances)
    {
        QStringList parts;
        for (qsizetype i = 0; i < utterances.size(); ++i) {
            const QString part = speech(QStringLiteral("%1_%2").arg(name).arg(i), utterances.at(i).first,
                                        {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                         QStringLiteral("-b"), QStringLiteral("16")},
                                        utterances.at(i).second);
            if (part.isEmpty())
                return {};
            parts << part;
        }
        const QString out = m_dir.filePath(name + QStringLiteral(".wav"));
        if (QProcess::execute(QStringLiteral("sox"), parts + QStringList{out}) != 0)
            return {};
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // All of these come with the README's test command: a missing one is a
        // broken install, not a reason to skip.
        QVERIFY2(ProgramRunner::isBuilt(), "the kelvops program is not built");
        for (const char *tool : {"flite", "sox"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap.sh installs it)").arg(tool)));
        }
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us/mdef")),
                 "the pocketsphinx-en-us model is not installed");
    }

    void printsOneLinePerWake_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<double>("lead"); // seconds of silence before the words
        const QStringList mono16 = {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                    QStringLiteral("-b"), QStringLiteral("16")};
        QTest::newRow("16 kHz mono") << mono16 << 0.3;
        QTest::newRow("44.1 kHz stereo float") << QStringList{QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                                              QStringLiteral("2"), QStringLiteral("-e"), QStringLiteral("floating-point"),
                                                              QStringLiteral("-b"), QStringLiteral("32")}
                                               << 0.3;
        // The decoder makes a short segment of the first quiet second; what
        // it learnt from it must not spoil the words that follow.
        QTest::newRow("after ten seconds of silence") << mono16 << 10.0;
    }
    void printsOneLinePerWake()
    {
        QFETCH(QStringList, format);
        QFETCH(double, lead);
        const QString wav = speech(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'),
                                   QStringLiteral("Hey Kelvo, make the layer brighter by twenty."), format, QStringLiteral("rms"), lead);
        QVERIFY(!wav.isEmpty());
        const Result r = listen({QStringLiteral("--file"), wav});
        QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(r.lines.size(), 1);
        const QJsonObject line = QJsonDocument::fromJson(r.lines.first().toUtf8()).object();
        QCOMPARE(line.value(QStringLiteral("phrase")).toString(), QStringLiteral("hey kelvo"));
        QCOMPARE(line.value(QStringLiteral("suffix")).toString(), QStringLiteral("make the layer brighter by 20"));
        const double at = line.value(QStringLiteral("at")).toDouble();
        QVERIFY2(at > lead && at < lead + 2.2, qPrintable(QString::number(at)));
    }

    void loneWakePhraseWakesOnce()
    {
        const QString wav = speech(QStringLiteral("alone"), QStringLiteral("Hey Kelvo."),
                                   {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1")});
        QVERIFY(!wav.isEmpty());
        const Result r = listen({QStringLiteral("--file"), wav});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 1);
        // The suffix is not checked here: the decoder may still put a short word
        // into the trailing silence. A null suffix is covered with a fake recogniser.
        QCOMPARE(QJsonDocument::fromJson(r.lines.first().toUtf8()).object().value(QStringLiteral("phrase")).toString(),
                 QStringLiteral("hey kelvo"));
    }

    // --demo: the model answers each wake against the simulator. The first
    // wake carries a command, run by the model; the second (the phrase
    // alone) opens a voice session, which without an OpenAI key fails with
    // the model's message, and the command ends with the file.
    void demoAnswersEachWakeThroughTheModel()
    {
        if (PsSimulator::nodeProgram().isEmpty() || PsSimulator::simulatorScript().isEmpty())
            QFAIL("node or the Photoshop simulator is not installed (scripts/npm-install.sh)");
        // "sky" is not among the words the recogniser knows; "light" is. The
        // voices are the ones today's recogniser hears right in this order.
        const QString wav = joined(QStringLiteral("demo"),
                                   {{QStringLiteral("Hey Kelvo, create a new layer called light."), QStringLiteral("slt")},
                                    {QStringLiteral("Hey Kelvo."), QStringLiteral("rms")}});
        QVERIFY(!wav.isEmpty());
        // No key anywhere: not in the environment (the runner leaves it out),
        // not in a .env.local of the working folder (the runner's scratch home).
        ProgramRunOptions options;
        options.environment.insert(QStringLiteral("HOME"), m_runner.home());
        const Result r = listen({QStringLiteral("--demo"), QStringLiteral("--file"), wav}, options);
        QVERIFY2(r.lines.size() == 2, qPrintable(r.lines.join(u'\n') + u'\n' + r.errors));

        const QJsonObject command = QJsonDocument::fromJson(r.lines.at(0).toUtf8()).object();
        QCOMPARE(command.value(QStringLiteral("phrase")).toString(), QStringLiteral("hey kelvo"));
        QVERIFY2(command.value(QStringLiteral("suffix")).toString().contains(QStringLiteral("layer called light")), qPrintable(r.lines.at(0)));
        // The simulator's answer names the layer it made, in the recogniser's
        // lower case (the name is the user's word; its case is not checked).
        const QString summary = command.value(QStringLiteral("summary")).toString();
        QVERIFY2(summary.startsWith(QStringLiteral("Photoshop: ")) && summary.contains(QStringLiteral("light"), Qt::CaseInsensitive),
                 qPrintable(r.lines.at(0)));
        QVERIFY(command.value(QStringLiteral("session")).isNull());

        const QJsonObject alone = QJsonDocument::fromJson(r.lines.at(1).toUtf8()).object();
        QCOMPARE(alone.value(QStringLiteral("phrase")).toString(), QStringLiteral("hey kelvo"));
        QVERIFY(alone.value(QStringLiteral("summary")).isNull());
        QCOMPARE(alone.value(QStringLiteral("session")).toString(), QStringLiteral("failed"));
        QVERIFY2(!alone.value(QStringLiteral("message")).toString().isEmpty(), qPrintable(r.lines.at(1)));
        QVERIFY2(alone.value(QStringLiteral("at")).toDouble() > command.value(QStringLiteral("at")).toDouble(), qPrintable(r.lines.join(u' ')));
        QVERIFY2(r.errors.contains(QStringLiteral("OPENAI_API_KEY")), qPrintable(r.errors));
        QCOMPARE(r.exitCode, 1);
    }

    void badInputIsReported()
    {
        const QString text = m_dir.filePath(QStringLiteral("notes.wav"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some notes\n");
        f.close();
        Result r = listen({QStringLiteral("--file"), text});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.errors.contains(QStringLiteral("not an audio file")), qPrintable(r.errors));

        r = listen({QStringLiteral("--file"), m_dir.filePath(QStringLiteral("missing.wav"))});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.errors.contains(QStringLiteral("no such file")), qPrintable(r.errors));

        r = listen({QStringLiteral("--nonsense")});
        QCOMPARE(r.exitCode, 2);
    }

    // What is no audio file is a failure that says what it is (exit 1), at
    // once: a FIFO is not waited on, /dev/zero not read.
    void notAnAudioFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString fifo = m_dir.filePath(QStringLiteral("fifo.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString loop = m_dir.filePath(QStringLiteral("loop.wav"));
        QVERIFY(QFile::link(loop, loop));
        const QString folder = m_dir.filePath(QStringLiteral("folder.wav"));
        QVERIFY(QDir().mkpath(folder));
        const QString empty = m_dir.filePath(QStringLiteral("empty-data.wav"));
        const QString hugeRate = m_dir.filePath(QStringLiteral("huge-rate.wav"));
        for (const auto &[path, bytes] : {std::pair{empty, wavHeader(16000, 1, 16, 0)},
                                          std::pair{hugeRate, wavHeader(4294967295u, 1, 16, 2000) + QByteArray(2000, '\0')}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        QTest::newRow("FIFO") << fifo << "a FIFO (named pipe)";
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << "a device";
        QTest::newRow("folder") << folder << "a folder";
        QTest::newRow("symbolic link loop") << loop << "a symbolic link that loops";
        QTest::newRow("header with no data") << empty << "holds no audio";
        QTest::newRow("4294967295 Hz") << hugeRate << "cannot be read";
    }
    void notAnAudioFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        const Result r = listen({QStringLiteral("--file"), path});
        QVERIFY2(r.exitCode == 1, qPrintable(QString::number(r.exitCode) + u' ' + r.errors));
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.errors.contains(path) && r.errors.contains(message), qPrintable(r.errors));
        QVERIFY2(!r.errors.contains(QLatin1String("no such file")) && !r.errors.contains(QLatin1String("-1 Hz")),
                 qPrintable(r.errors));
    }

    // Ten minutes of silence at 48 kHz are decoded in bounded memory: the
    // program's peak stays far below the 55 MB of the file's samples times
    // the copies a whole-file read would make.
    void longSilenceInBoundedMemory()
    {
        const quint32 dataBytes = 10u * 60 * 48000 * 2;
        const QString path = m_dir.filePath(QStringLiteral("silence.wav"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(wavHeader(48000, 1, 16, dataBytes)) == 44);
            QVERIFY(f.resize(44 + qint64(dataBytes))); // sparse: zeros that cost no disk
        }
        const Result r = listen({QStringLiteral("--file"), path});
        QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
        QVERIFY(r.lines.isEmpty());
        // The largest of this process's children so far, this run among them.
        struct rusage usage {};
        QVERIFY(::getrusage(RUSAGE_CHILDREN, &usage) == 0);
        QVERIFY2(usage.ru_maxrss < 200 * 1024, qPrintable(QStringLiteral("%1 kB").arg(usage.ru_maxrss)));
    }
};

QTEST_GUILESS_MAIN(TestWakeListenCommand)
#include "tst_wakelistencommand.moc"
