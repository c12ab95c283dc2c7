// The on-device recogniser over a fake microphone: it starts without
// holding up the event loop while the real model loads, hears speech handed
// to it as a microphone would, and keeps its rules about the input (open a
// while after a stop, silence and failures reported as a lost microphone,
// a source that is not live paused at a stop).
#include "fakeaudiodevices.h"
#include "logcapture.h"
#include "wakeworddecoder.h"
#include "wakewordpocketsphinx.h"
#include "wakewordvoiceservice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int waitMs = 20000;

// A recogniser over a fake microphone, which it owns; `modelDir` empty is
// the real model, a folder without one makes loading fail at once (for the
// input's rules, which need no decoding).
struct Listener {
    explicit Listener(const PocketSphinxWakeRecognizer::Options &options, bool live = true)
        : mic(makeMic(live))
        , recognizer(options, std::unique_ptr<AudioCapture>(mic))
        , loaded(&recognizer, &PocketSphinxWakeRecognizer::modelLoaded)
        , started(&recognizer, &WakeWordRecognizer::started)
        , startFailed(&recognizer, &WakeWordRecognizer::startFailed)
        , captureFailed(&recognizer, &WakeWordRecognizer::captureFailed)
        , ended(&recognizer, &WakeWordRecognizer::inputEnded)
    {
    }
    bool start()
    {
        const qsizetype before = started.size();
        recognizer.startRecognition();
        return QTest::qWaitFor([&] { return started.size() > before; }, waitMs);
    }

    static FakeAudioCapture *makeMic(bool live)
    {
        auto *mic = new FakeAudioCapture;
        mic->live = live;
        return mic;
    }

    FakeAudioCapture *mic;
    PocketSphinxWakeRecognizer recognizer;
    QSignalSpy loaded;
    QSignalSpy started;
    QSignalSpy startFailed;
    QSignalSpy captureFailed;
    QSignalSpy ended;
};

} // namespace

class TestWakeRecognizer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_noModel;
    double m_loadMs = 0;
    std::unique_ptr<LogCapture> m_log; // the missing model's warnings

    PocketSphinxWakeRecognizer::Options withoutModel(PocketSphinxWakeRecognizer::Options options = {})
    {
        options.modelDir = m_noModel.path();
        return options;
    }

    // "text" spoken by flite's slt voice, as raw PCM in `f` (16-bit or
    // float, mono), with silence before and after.
    QByteArray speech(const QString &text, const QAudioFormat &f)
    {
        const QString wav = m_dir.filePath(QStringLiteral("speech.wav"));
        const QString raw = m_dir.filePath(QStringLiteral("speech.raw"));
        const bool isFloat = f.sampleFormat() == QAudioFormat::Float;
        if (QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text,
                                                        QStringLiteral("-o"), wav})
                != 0
            || QProcess::execute(QStringLiteral("sox"),
                                 {wav, QStringLiteral("-r"), QString::number(f.sampleRate()), QStringLiteral("-c"), QStringLiteral("1"),
                                  QStringLiteral("-b"), isFloat ? QStringLiteral("32") : QStringLiteral("16"), QStringLiteral("-e"),
                                  isFloat ? QStringLiteral("floating-point") : QStringLiteral("signed-integer"), QStringLiteral("-t"),
                                  QStringLiteral("raw"), raw, QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("1.5")})
                != 0)
            return {};
        QFile file(raw);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        // What loading the model costs on this machine, on this thread.
        QElapsedTimer clock;
        clock.start();
        QString error;
        WakeWordDecoder::Options options;
        options.modelDir = WakeWordDecoder::defaultModelDir();
        QVERIFY2(WakeWordDecoder::create(options, &error), qPrintable(error));
        m_loadMs = double(clock.nsecsElapsed()) / 1e6;
        m_log = std::make_unique<LogCapture>("kelvops.voice");
    }

    void cleanupTestCase() { m_log.reset(); }

    // Building the listener and starting it returns at once; the model loads
    // on the decoder's thread meanwhile, and the event loop keeps turning
    // the whole time: no gap between a fast timer's ticks comes anywhere
    // near the load's length.
    void startingKeepsTheEventLoopTurning()
    {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        int ticks = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            ++ticks;
        });
        clock.start();
        ticker.start();
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 5; }, waitMs)); // the ticker runs

        const qint64 begin = clock.nsecsElapsed();
        lastTick = begin;
        longestGap = 0;
        ticks = 0;
        auto *mic = new FakeAudioCapture;
        mic->format = FakeAudioCapture::decoderFormat();
        auto *recognizer = new PocketSphinxWakeRecognizer({}, std::unique_ptr<AudioCapture>(mic));
        WakeWordVoiceService service(recognizer);
        QSignalSpy loaded(recognizer, &PocketSphinxWakeRecognizer::modelLoaded);
        QSignalSpy listening(&service, &WakePhraseListener::listeningStateChanged);
        service.start();
        QVERIFY(!service.isListening());
        QVERIFY(listening.wait(waitMs));
        const double startUpMs = double(clock.nsecsElapsed() - begin) / 1e6;
        ticker.stop();

        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toString(), QString()); // the real model
        QCOMPARE(listening.at(0).at(0).toBool(), true);
        QCOMPARE(mic->startCount(), 1);
        const double gapMs = double(longestGap) / 1e6;
        const QString what = QStringLiteral("longest gap %1 ms, %2 ticks, while starting took %3 ms; the model takes %4 ms to load here")
                                 .arg(gapMs)
                                 .arg(ticks)
                                 .arg(startUpMs)
                                 .arg(m_loadMs);
        qInfo().noquote() << what;
        QVERIFY2(ticks >= 10, qPrintable(what));
        QVERIFY2(gapMs < m_loadMs / 4, qPrintable(what));
    }

    // Speech handed over as a microphone hands it, in the decoder's format
    // or in one that must be converted, is heard with its command.
    void speechFromTheMicrophoneIsHeard_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("isFloat");
        QTest::newRow("16 kHz 16-bit") << 16000 << false;
        QTest::newRow("48 kHz float") << 48000 << true;
    }
    void speechFromTheMicrophoneIsHeard()
    {
        QFETCH(int, rate);
        QFETCH(bool, isFloat);
        QAudioFormat f;
        f.setSampleRate(rate);
        f.setChannelCount(1);
        f.setSampleFormat(isFloat ? QAudioFormat::Float : QAudioFormat::Int16);
        const QByteArray pcm = speech(QStringLiteral("Hey Kelvo, undo."), f);
        QVERIFY(!pcm.isEmpty());

        auto *mic = new FakeAudioCapture;
        mic->format = f;
        // All the audio comes at once, then none: not a lost microphone here.
        auto *recognizer = new PocketSphinxWakeRecognizer({.silentMicrophoneMs = 0}, std::unique_ptr<AudioCapture>(mic));
        WakeWordVoiceService service(recognizer);
        QSignalSpy wakes(&service, &WakePhraseListener::wake);
        QSignalSpy listening(&service, &WakePhraseListener::listeningStateChanged);
        service.start();
        QVERIFY(listening.wait(waitMs));
        mic->deliverPcm(pcm);
        QVERIFY(wakes.wait(waitMs));
        QCOMPARE(service.lastWakePhrase(), QStringLiteral("hey kelvo"));
        QCOMPARE(wakes.at(0).at(0).toString(), QStringLiteral("undo"));
    }

    // A stop keeps the microphone open for the next start; left stopped, it
    // is closed after a while.
    void theMicrophoneStaysOpenForTheNextStart()
    {
        Listener l(withoutModel({.keepMicrophoneOpenMs = 60000}));
        QVERIFY(l.start());
        l.recognizer.stopRecognition();
        QVERIFY(l.start());
        QCOMPARE(l.mic->startCount(), 1);
        QCOMPARE(l.mic->stopCount(), 0);
        QVERIFY(l.mic->isRunning());

        Listener brief(withoutModel({.keepMicrophoneOpenMs = 50}));
        QVERIFY(brief.start());
        brief.recognizer.stopRecognition();
        QTRY_COMPARE_WITH_TIMEOUT(brief.mic->stopCount(), 1, waitMs);
        QVERIFY(brief.start());
        QCOMPARE(brief.mic->startCount(), 2);
    }

    // A microphone that gives nothing at all while listened to has gone:
    // reported once, closed, and opened afresh at the next start.
    void aSilentMicrophoneIsReportedLost()
    {
        Listener l(withoutModel({.keepMicrophoneOpenMs = 60000, .silentMicrophoneMs = 100}));
        QVERIFY(l.start());
        QVERIFY(l.captureFailed.wait(waitMs));
        QVERIFY2(l.captureFailed.at(0).at(0).toString().contains(QStringLiteral("microphone")),
                 qPrintable(l.captureFailed.at(0).at(0).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(l.mic->stopCount(), 1, waitMs);
        QCOMPARE(l.captureFailed.size(), 1);
        QVERIFY(l.start());
        QCOMPARE(l.mic->startCount(), 2);
    }

    // One that keeps giving audio, silence included, is not.
    void aMicrophoneGivingSilenceIsNotLost()
    {
        Listener l(withoutModel({.silentMicrophoneMs = 300}));
        l.mic->format = FakeAudioCapture::decoderFormat();
        QVERIFY(l.start());
        const QByteArray quiet(640, '\0'); // 20 ms
        int given = 0;
        QTimer feeder;
        feeder.setInterval(20);
        connect(&feeder, &QTimer::timeout, this, [&] {
            l.mic->deliver(quiet);
            ++given;
        });
        feeder.start();
        // Three times the limit: a loss would have come by now.
        QTRY_VERIFY_WITH_TIMEOUT(given >= 45, waitMs);
        feeder.stop();
        l.recognizer.stopRecognition();
        QVERIFY(l.start()); // a round trip through the decoder's thread
        QVERIFY(l.captureFailed.isEmpty());
        QCOMPARE(l.mic->startCount(), 1);
    }

    // The device going away is reported in its words; the next start opens
    // it again.
    void aFailingMicrophoneIsReportedAndReopened()
    {
        Listener l(withoutModel({.keepMicrophoneOpenMs = 60000}));
        QVERIFY(l.start());
        l.mic->disappear(QStringLiteral("The microphone is no longer available."));
        QVERIFY(l.captureFailed.wait(waitMs));
        QCOMPARE(l.captureFailed.at(0).at(0).toString(), QStringLiteral("The microphone is no longer available."));
        QVERIFY(l.start());
        QCOMPARE(l.mic->startCount(), 2);
        QCOMPARE(l.captureFailed.size(), 1);
    }

    void aStartThatFailsIsReported()
    {
        Listener l(withoutModel());
        l.mic->startError = QStringLiteral("The microphone could not be opened.");
        l.recognizer.startRecognition();
        QVERIFY(l.startFailed.wait(waitMs));
        QCOMPARE(l.startFailed.at(0).at(0).toString(), QStringLiteral("The microphone could not be opened."));
        QVERIFY(l.started.isEmpty());
        l.mic->startError.clear();
        QVERIFY(l.start());
        QCOMPARE(l.startFailed.size(), 1);
    }

    // Stopped again before the model had loaded, a start opens nothing.
    void aStartStoppedBeforeTheModelLoadedOpensNothing()
    {
        Listener l({});
        l.recognizer.startRecognition();
        l.recognizer.stopRecognition();
        QVERIFY(l.start());
        QCOMPARE(l.loaded.size(), 1);
        QCOMPARE(l.started.size(), 1);
        QCOMPARE(l.mic->startCount(), 1);
    }

    // A source that is not live (a file) waits where it was stopped: it is
    // stopped at once, not kept open, and its end is reported.
    void aSourceThatIsNotLivePausesAtAStop()
    {
        Listener l(withoutModel({.keepMicrophoneOpenMs = 60000, .silentMicrophoneMs = 100}), false);
        QVERIFY(l.start());
        l.recognizer.stopRecognition();
        QTRY_COMPARE_WITH_TIMEOUT(l.mic->stopCount(), 1, waitMs);
        QVERIFY(l.start());
        QCOMPARE(l.mic->startCount(), 2);
        l.mic->end();
        QVERIFY(l.ended.wait(waitMs));
        // Nobody took the file's pace for a microphone's silence.
        QVERIFY(l.captureFailed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWakeRecognizer)
#include "tst_wakerecognizer.moc"
