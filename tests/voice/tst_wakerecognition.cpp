// The wake phrase listener with the real PocketSphinx decoder, reading audio
// files through the file input, on speech made now by
// tools/wake-corpus/make-corpus.sh (its small fixed test slice), and on files
// that are not what the listener expects.
#include "audiodevices.h"
#include "wavfiles.h"
#include "wakeworddecoder.h"
#include "wakewordpocketsphinx.h"
#include "wakewordvoiceservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr int fileTimeoutMs = 60000;

struct CorpusCase {
    QString file, kind, group, noise, expected;
};

struct Run {
    QStringList suffixes;
    QList<double> wakesAt;
    QStringList errors;
    QList<bool> states;
    bool ended = false;
};

// Listens to one audio file the way `kelvops listen --file` does: every wake
// is noted and listening starts again (at once, or after `restartAfterMs`),
// until the file has been read.
Run listenToFile(const QString &path, const QString &modelDir = {}, int restartAfterMs = -1)
{
    PocketSphinxWakeRecognizer::Options options;
    options.modelDir = modelDir;
    WakeWordVoiceService service(new PocketSphinxWakeRecognizer(options, std::make_unique<AudioFileCapture>(path)));
    Run run;
    QObject::connect(&service, &WakePhraseListener::wake, &service, [&](const QString &suffix) {
        run.suffixes.append(suffix.isNull() ? QStringLiteral("<none>") : suffix);
        run.wakesAt.append(service.lastWakeAt().value_or(-1));
        if (restartAfterMs < 0)
            service.start();
        else
            QTimer::singleShot(restartAfterMs, &service, [&service] { service.start(); });
    });
    QObject::connect(&service, &WakePhraseListener::errorOccurred, &service,
                     [&](const QString &message) { run.errors.append(message); });
    QObject::connect(&service, &WakePhraseListener::listeningStateChanged, &service,
                     [&](bool listening) { run.states.append(listening); });
    QSignalSpy ended(&service, &WakeWordVoiceService::inputEnded);
    service.start();
    if (run.errors.isEmpty() && !QTest::qWaitFor([&] { return !ended.isEmpty() || !run.errors.isEmpty(); }, fileTimeoutMs))
        qWarning() << "no end of input for" << path;
    // The service's own signals queued before the end arrive now.
    QCoreApplication::sendPostedEvents();
    run.ended = !ended.isEmpty();
    return run;
}

} // namespace

class TestWakeRecognition : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_corpus;
    QList<CorpusCase> m_cases;

    QString corpusFile(const QString &group, const QString &expected, const QString &noise) const
    {
        for (const CorpusCase &c : m_cases) {
            if (c.group == group && c.noise == noise && (expected.isNull() || c.expected == expected))
                return m_corpus + u'/' + c.file;
        }
        return {};
    }

    void addCorpusRows(const QString &kind)
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        for (const CorpusCase &c : std::as_const(m_cases)) {
            if (c.kind == kind)
                QTest::newRow(qPrintable(c.file)) << m_corpus + u'/' + c.file << c.expected;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // These come with the README's test command: missing is a broken install.
        QVERIFY2(QFileInfo::exists(WakeWordDecoder::defaultModelDir() + QStringLiteral("/en-us/mdef")),
                 "the pocketsphinx-en-us model is not installed");
        for (const char *tool : {"flite", "sox"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap.sh installs it)").arg(tool)));
        }
        QVERIFY(m_dir.isValid());
        m_corpus = m_dir.filePath(QStringLiteral("corpus"));
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        make.start(QStringLiteral(KELVOPS_SOURCE_DIR "/tools/wake-corpus/make-corpus.sh"),
                   {QStringLiteral("--slice"), QStringLiteral("test"), m_corpus});
        QVERIFY(make.waitForFinished(300000));
        QCOMPARE(make.exitCode(), 0);
        QFile manifest(m_corpus + QStringLiteral("/manifest.tsv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = manifest.readAll().split('\n');
        for (const QByteArray &line : lines.mid(1)) {
            const QStringList c = QString::fromUtf8(line).split(u'\t');
            if (c.size() >= 8)
                m_cases.append({c[0], c[1], c[2], c[4], c[7] == u"-" ? QString() : c[7]});
        }
        QVERIFY(m_cases.size() >= 10);
    }

    void positivesWakeOnce_data() { addCorpusRows(QStringLiteral("positive")); }
    void positivesWakeOnce()
    {
        QFETCH(QString, file);
        const Run run = listenToFile(file);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QCOMPARE(run.suffixes.size(), 1);
    }

    void negativesDoNotWake_data() { addCorpusRows(QStringLiteral("negative")); }
    void negativesDoNotWake()
    {
        // The test command runs the negatives as a test of their own, beside
        // the rest, so that the two halves of the decoding share the cores.
        if (qEnvironmentVariableIsSet("KELVOPS_WAKE_NEGATIVES_APART"))
            QSKIP("run apart as tst_wakerecognition_negatives");
        QFETCH(QString, file);
        const Run run = listenToFile(file);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QCOMPARE(run.suffixes, QStringList());
    }

    void commandSuffixIsHandedOnWithDigits_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        for (const CorpusCase &c : std::as_const(m_cases)) {
            if (c.group == u"command" && c.noise == u"clean")
                QTest::newRow(qPrintable(c.file)) << m_corpus + u'/' + c.file << c.expected;
        }
    }
    void commandSuffixIsHandedOnWithDigits()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        const Run run = listenToFile(file);
        QCOMPARE(run.suffixes.size(), 1);
        // Word for word, the number as digits: the command language model's
        // second look at the segment is what makes this hold.
        QCOMPARE(run.suffixes.first(), expected);
        // Listening was reported as it went: on, off at the wake, on again after it.
        QVERIFY(run.states.size() >= 3);
        QCOMPARE(run.states.mid(0, 3), (QList<bool>{true, false, true}));
    }

    void missingModelListensButHearsNothing()
    {
        const QString file = corpusFile(QStringLiteral("alone"), QString(), QStringLiteral("clean"));
        QVERIFY(!file.isEmpty());
        QTemporaryDir empty;
        PocketSphinxWakeRecognizer recognizer({.modelDir = empty.path()}, std::make_unique<AudioFileCapture>(file));
        QSignalSpy loaded(&recognizer, &PocketSphinxWakeRecognizer::modelLoaded);
        QVERIFY(loaded.wait(fileTimeoutMs));
        QVERIFY2(loaded.at(0).at(0).toString().contains(QStringLiteral("missing")), qPrintable(loaded.at(0).at(0).toString()));
        QCOMPARE(recognizer.unavailableReason(), std::optional<QString>(loaded.at(0).at(0).toString()));

        const Run run = listenToFile(file, empty.path());
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QCOMPARE(run.states, QList<bool>{true});
        QVERIFY(run.suffixes.isEmpty());
    }

    // What sox and recorders write every day: the file input reads it, and
    // the wake is heard as in the 16-bit original.
    void everyDaySampleFormatsAreHeard_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QString>("file");
        QTest::newRow("24-bit stereo 44.1 kHz") << QStringList{"-b", "24", "-c", "2", "-r", "44100"} << "stereo24.wav";
        QTest::newRow("A-law") << QStringList{"-e", "a-law"} << "alaw.wav";
        QTest::newRow("FLAC") << QStringList{} << "speech.flac";
    }
    void everyDaySampleFormatsAreHeard()
    {
        QFETCH(QStringList, format);
        QFETCH(QString, file);
        const QString source = corpusFile(QStringLiteral("alone"), QString(), QStringLiteral("clean"));
        const QString path = m_dir.filePath(file);
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), QStringList{QStringLiteral("-V1"), source} + format + QStringList{path}), 0);
        const Run run = listenToFile(path);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QCOMPARE(run.suffixes.size(), 1);
    }

    // A stopped listener pauses in the file: started again later, it goes on
    // from where it stopped, so the second wake phrase is heard, at its place
    // in the file.
    void aStoppedFileGoesOnWhereItStopped()
    {
        // Two lone phrases, in two voices.
        QStringList alone;
        for (const CorpusCase &c : std::as_const(m_cases)) {
            if (c.group == u"alone" && c.noise == u"clean")
                alone << m_corpus + u'/' + c.file;
        }
        QVERIFY(alone.size() >= 2);
        const QString first = alone.at(0);
        const QString second = alone.at(1);
        const QString pause = m_dir.filePath(QStringLiteral("pause.wav"));
        const QString path = m_dir.filePath(QStringLiteral("two-wakes.wav"));
        // A second of quiet between them, as between two things said.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-V1"), QStringLiteral("-n"), QStringLiteral("-r"),
                                                           QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                                           QStringLiteral("-b"), QStringLiteral("16"), pause, QStringLiteral("trim"),
                                                           QStringLiteral("0"), QStringLiteral("1")}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-V1"), first, pause, second, path}), 0);
        QProcess soxi;
        soxi.start(QStringLiteral("sox"), {QStringLiteral("--i"), QStringLiteral("-D"), first});
        QVERIFY(soxi.waitForFinished(30000));
        bool ok = false;
        const double firstSeconds = soxi.readAllStandardOutput().trimmed().toDouble(&ok);
        QVERIFY(ok && firstSeconds > 1);
        // Stopped long enough that a file read on meanwhile would be past
        // the second phrase before listening began again.
        const Run run = listenToFile(path, QString(), 300);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QCOMPARE(run.suffixes.size(), 2);
        QVERIFY2(run.wakesAt.at(0) < firstSeconds && run.wakesAt.at(1) > firstSeconds + 1,
                 qPrintable(QStringLiteral("wakes at %1 s and %2 s; the second file starts at %3 s")
                                .arg(run.wakesAt.at(0))
                                .arg(run.wakesAt.at(1))
                                .arg(firstSeconds + 1)));
    }

    void unreadableFilesAreReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "not an audio file";
        QTest::newRow("text") << QByteArray("hello, this is not audio\n") << "not an audio file";
        QTest::newRow("header cut short") << wavHeader(16000, 1, 16, 3200).left(30) << "'data' chunk";
        QTest::newRow("unknown sample format") << wavHeader(16000, 1, 16, 0, 99) << "cannot be read";
        QTest::newRow("no data chunk") << wavHeader(16000, 1, 16, 0).left(36) << "'data' chunk";
        QTest::newRow("zero channels") << wavHeader(16000, 0, 16, 0) << "Channel count is zero";
    }
    void unreadableFilesAreReported()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("bad.wav"));
        QVERIFY(writeBytes(path, bytes));
        const Run run = listenToFile(path);
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors.first().contains(message), qPrintable(run.errors.first()));
        QVERIFY(run.errors.first().contains(path));
        QVERIFY(run.states.isEmpty());
    }

    void missingFileIsReported()
    {
        const Run run = listenToFile(m_dir.filePath(QStringLiteral("no-such-file.wav")));
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors.first().contains(QStringLiteral("no-such-file.wav")), qPrintable(run.errors.first()));
    }

    void truncatedDataIsReadAsFarAsItGoes()
    {
        const QString source = corpusFile(QStringLiteral("alone"), QString(), QStringLiteral("clean"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        bytes.chop(1001); // a recording cut off mid-frame
        const QString path = m_dir.filePath(QStringLiteral("cut.wav"));
        QVERIFY(writeBytes(path, bytes));
        const Run run = listenToFile(path);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QCOMPARE(run.suffixes.size(), 1);
    }

    void clippedSpeechIsNoTrouble()
    {
        const QString source = corpusFile(QStringLiteral("alone"), QString(), QStringLiteral("clean"));
        const QString path = m_dir.filePath(QStringLiteral("clipped.wav"));
        // 30 dB of gain: most of the speech sits at full scale.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-V1"), source, path, QStringLiteral("gain"),
                                                           QStringLiteral("30")}),
                 0);
        const Run run = listenToFile(path);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QVERIFY(run.suffixes.size() <= 1);
    }

    void longSilenceGivesNothing()
    {
        // Ten minutes of a quiet room, read at decoder speed.
        constexpr int seconds = 600;
        QByteArray pcm(seconds * 16000 * 2, Qt::Uninitialized);
        quint32 seed = 1;
        auto *s = reinterpret_cast<qint16 *>(pcm.data());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s[i] = qint16(int(seed >> 24) % 9 - 4);
        }
        const QString path = m_dir.filePath(QStringLiteral("quiet.wav"));
        QVERIFY(writeBytes(path, wavHeader(16000, 1, 16, quint32(pcm.size())) + pcm));
        const Run run = listenToFile(path);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.ended);
        QVERIFY(run.suffixes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWakeRecognition)
#include "tst_wakerecognition.moc"
