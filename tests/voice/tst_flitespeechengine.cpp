// Our flite engine: what it hands its output, and when each utterance is
// reported over, with a recording fake output; and once, through the real
// output, what the private PulseAudio server's null sink hears of a long
// sentence.
#include <QtTest>

#if KELVOPS_HAVE_FLITE

#include "flitespeechengine.h"
#include "speechenginefactory.h"

#include "fakeaudiodevices.h"
#include "logcapture.h"
#include "privatepulseaudio.h"

#include <QProcess>

#include <cmath>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// Long enough that Qt's own flite plug-in breaks it off on PulseAudio.
const QString longText = QStringLiteral(
    "Photoshop: Created layer sky. Then the opacity of the background layer was set to fifty percent, "
    "the canvas was resized to two thousand by one thousand pixels, and a new document called holiday "
    "poster was opened with a white background.");
const QString shortText = QStringLiteral("Photoshop: Created layer \"sky\".");
const QString tinyText = QStringLiteral("Done.");

constexpr int loudLevel = 500;
const char *const childVariable = "KELVOPS_FLITE_TEST_CHILD";

struct Loudness {
    qsizetype loud = 0;  // samples above loudLevel
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype span() const { return first < 0 ? 0 : last - first; }
};

Loudness loudness(const QByteArray &pcm)
{
    Loudness l;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        qint16 sample;
        std::memcpy(&sample, pcm.constData() + i, sizeof sample);
        if (qAbs(int(sample)) > loudLevel) {
            ++l.loud;
            if (l.first < 0)
                l.first = i / 2;
            l.last = i / 2;
        }
    }
    return l;
}

QString describe(const Loudness &l)
{
    return QStringLiteral("%1 loud samples over %2 samples").arg(l.loud).arg(l.span());
}

// Records what the engine reports, in order.
struct Reports {
    explicit Reports(FliteSpeechEngine *engine)
    {
        QObject::connect(engine, &FliteSpeechEngine::utteranceStarted, engine, [this](quint64 u) { started << u; });
        QObject::connect(engine, &SpeechEngine::utteranceEnded, engine, [this](quint64 u) { ended << u; });
    }
    QList<quint64> started;
    QList<quint64> ended;
};

int timeoutFor(const FliteSpeechEngine::Wave &wave)
{
    return int(wave.duration().count()) + 30000;
}

// An engine over a recording fake output, which it owns.
struct FakeOutputEngine {
    explicit FakeOutputEngine(FliteSpeechEngine::Timing timing = {})
        : output(new FakeAudioPlayback)
        , engine(std::unique_ptr<AudioPlayback>(output), timing)
        , reports(&engine)
    {
    }
    FakeAudioPlayback *output;
    FliteSpeechEngine engine;
    Reports reports;
};

// Returns once the engine's queued reports of what happened so far have
// arrived: they were queued before this marker.
void settle()
{
    bool done = false;
    QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&done] { return done; }, 5000));
}

QAudioFormat voiceFormat(int rate)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// The wave with the engine's silence after it, as the output gets it.
QByteArray withTail(const FliteSpeechEngine::Wave &wave, const FliteSpeechEngine::Timing &timing = {})
{
    return wave.pcm + QByteArray(qsizetype(wave.sampleRate) * 2 * timing.tail.count() / 1000, '\0');
}

// Whether `played` is `wave` spoken again with the engine's silence after
// it. flite's excitation is noise, so two syntheses of one text differ
// sample by sample; their length and their sound do not.
bool isTheSpeech(const QByteArray &played, const FliteSpeechEngine::Wave &wave, QString *why)
{
    const QByteArray expected = withTail(wave);
    const qsizetype tail = expected.size() - wave.pcm.size();
    const Loudness heard = loudness(played);
    const Loudness made = loudness(wave.pcm);
    *why = QStringLiteral("%1 bytes for %2; %3, made %4").arg(played.size()).arg(expected.size()).arg(describe(heard), describe(made));
    return played.size() == expected.size() && played.right(tail) == expected.right(tail)
        && qAbs(heard.loud - made.loud) <= made.loud / 10 && qAbs(heard.span() - made.span()) <= made.span() / 20;
}

} // namespace

class TestFliteSpeechEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivatePulseAudio> m_pulse;
    FliteSpeechEngine::Wave m_long;
    FliteSpeechEngine::Wave m_short;

    bool isChild() const { return qEnvironmentVariableIsSet(childVariable); }

private Q_SLOTS:
    void initTestCase()
    {
        m_long = FliteSpeechEngine::synthesize(longText);
        m_short = FliteSpeechEngine::synthesize(shortText);
        QVERIFY(!m_long.pcm.isEmpty());
        QVERIFY(!m_short.pcm.isEmpty());
        QCOMPARE(m_short.sampleRate, m_long.sampleRate);
        QVERIFY(m_long.duration() > 8s);
        if (isChild())
            return; // the child talks to no server at all
        // Tools that scripts/test.sh installs: missing ones fail the test.
        QVERIFY2(PrivatePulseAudio::unavailableReason().isEmpty(), qPrintable(PrivatePulseAudio::unavailableReason()));
        // The audio server first: Qt Multimedia keeps the first server it talks to.
        m_pulse = std::make_unique<PrivatePulseAudio>();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->errorString()));
    }

    void cleanupTestCase() { m_pulse.reset(); }

    void theApplicationSpeaksWithThisEngine()
    {
        const std::unique_ptr<SpeechEngine> engine = createSpeechEngine();
        QVERIFY(qobject_cast<FliteSpeechEngine *>(engine.get()));
    }

    // The one test with real audio: the whole sentence reaches the private
    // server's sink through the default output, about as much sound, over
    // about as long, as the wave flite made; then one end report.
    void aLongSentenceIsSpokenToTheEnd()
    {
        if (isChild())
            return;
        QVERIFY2(m_pulse->startRecording(m_long.sampleRate), qPrintable(m_pulse->errorString()));
        FliteSpeechEngine engine;
        Reports reports(&engine);
        const quint64 utterance = engine.say(longText);
        QTRY_COMPARE_WITH_TIMEOUT(reports.ended, QList<quint64>{utterance}, timeoutFor(m_long));
        // The monitor runs a little behind the sink.
        QVERIFY(m_pulse->waitForQuietAfterSound(300, 10000, loudLevel));
        const Loudness heard = loudness(m_pulse->stopRecording());
        const Loudness made = loudness(m_long.pcm);
        QCOMPARE(reports.started, QList<quint64>{utterance});
        QVERIFY2(heard.loud >= made.loud * 8 / 10 && heard.span() >= made.span() * 9 / 10,
                 qPrintable(QStringLiteral("heard %1, made %2").arg(describe(heard), describe(made))));
        QCOMPARE(reports.ended, QList<quint64>{utterance});
    }

    // The whole wave goes to the output at once, in the voice's own format,
    // and the utterance is over when the output has played it, not before.
    void theWholeWaveIsPlayedAndEndsWhenTheOutputRunsDry()
    {
        FakeOutputEngine f;
        const quint64 utterance = f.engine.say(longText);
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.started, QList<quint64>{utterance}, timeoutFor(m_long));
        QCOMPARE(f.output->format, voiceFormat(m_long.sampleRate));
        QCOMPARE(f.output->played.size(), 1);
        QString why;
        QVERIFY2(isTheSpeech(f.output->played.first(), m_long, &why), qPrintable(why));
        settle();
        QVERIFY(f.reports.ended.isEmpty());
        QVERIFY(f.output->running);

        f.output->drain();
        QTRY_COMPARE(f.reports.ended, QList<quint64>{utterance});
        QCOMPARE(f.output->stops, 1);
        settle();
        QCOMPARE(f.reports.ended, QList<quint64>{utterance});
    }

    // An output that takes only its own format gets the speech converted to it.
    void anOutputOfAnotherFormatGetsTheSpeechConverted()
    {
        FakeOutputEngine f;
        f.output->drainsByItself = true;
        QAudioFormat stereo;
        stereo.setSampleRate(48000);
        stereo.setChannelCount(2);
        stereo.setSampleFormat(QAudioFormat::Float);
        f.output->onlyFormat = stereo;
        const quint64 utterance = f.engine.say(shortText);
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.ended, QList<quint64>{utterance}, timeoutFor(m_short));
        QCOMPARE(f.output->format, stereo);
        FliteSpeechEngine::Wave padded = m_short;
        padded.pcm = withTail(m_short);
        QCOMPARE(f.output->playedBytes().size(), FliteSpeechEngine::convert(padded, stereo).size());
    }

    void sayInterruptsTheCurrentUtterance_data()
    {
        QTest::addColumn<bool>("whilePlaying");
        QTest::newRow("while playing") << true;
        QTest::newRow("while synthesising") << false;
    }

    // The first utterance ends once, at once, and leaves the output; the
    // second is played whole.
    void sayInterruptsTheCurrentUtterance()
    {
        QFETCH(bool, whilePlaying);
        FakeOutputEngine f;
        const quint64 first = f.engine.say(longText);
        if (whilePlaying)
            QTRY_COMPARE_WITH_TIMEOUT(f.reports.started, QList<quint64>{first}, timeoutFor(m_long));
        const quint64 second = f.engine.say(shortText);
        QVERIFY(second != first);
        QTRY_COMPARE(f.reports.ended, QList<quint64>{first});
        if (whilePlaying) {
            QCOMPARE(f.output->stops, 1);
            QVERIFY(f.output->discards >= 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.started.size(), whilePlaying ? 2 : 1, timeoutFor(m_short));
        QCOMPARE(f.reports.started.last(), second);
        QString why;
        QVERIFY2(isTheSpeech(f.output->played.last(), m_short, &why), qPrintable(why));
        QCOMPARE(f.output->played.size(), whilePlaying ? 2 : 1);
        f.output->drain();
        QTRY_COMPARE(f.reports.ended, (QList<quint64>{first, second}));
        settle();
        QCOMPARE(f.reports.ended, (QList<quint64>{first, second}));
    }

    void emptyTextEndsAtOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral(" \n\t ");
    }

    void emptyTextEndsAtOnce()
    {
        QFETCH(QString, text);
        FakeOutputEngine f;
        f.output->drainsByItself = true;
        const quint64 utterance = f.engine.say(text);
        QVERIFY(f.reports.ended.isEmpty()); // reported through the event loop, never from inside say()
        QTRY_COMPARE(f.reports.ended, QList<quint64>{utterance});
        settle();
        QCOMPARE(f.reports.ended, QList<quint64>{utterance});
        QVERIFY(f.reports.started.isEmpty());
        QVERIFY(f.output->played.isEmpty());
        // The engine is still good for the next text.
        const quint64 next = f.engine.say(shortText);
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.ended, (QList<quint64>{utterance, next}), timeoutFor(m_short));
    }

    void unusualTextEndsOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("symbols and emoji") << QStringLiteral("Layer \u2728 \u201csky\u201d \u2014 100 % done \U0001F600");
        QTest::newRow("control characters") << QStringLiteral("Created\x01layer\x7f sky\r\n\x1b[0m");
        QTest::newRow("punctuation only") << QStringLiteral("?!... --- ;; \"\"");
        QTest::newRow("long numbers") << QStringLiteral("3.14159265358979 and 1,000,000,000,000,000");
        QTest::newRow("one long word") << QString(80, QLatin1Char('q'));
        QTest::newRow("markup") << QStringLiteral("<speak><break time=\"99999s\"/>sky</speak>");
    }

    // Whatever the text, flite neither takes the process down nor leaves the
    // utterance open.
    void unusualTextEndsOnce()
    {
        QFETCH(QString, text);
        FakeOutputEngine f;
        f.output->drainsByItself = true;
        const quint64 utterance = f.engine.say(text);
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.ended, QList<quint64>{utterance}, 120000);
        settle();
        QCOMPARE(f.reports.ended, QList<quint64>{utterance});
        QVERIFY(f.reports.started.size() <= 1);
    }

    // An output that never runs dry (a suspended sink) never reports its
    // end: the watchdog ends the utterance once, with one warning.
    void aStuckOutputEndsAtTheWatchdog()
    {
        LogCapture log("kelvops.voice");
        FliteSpeechEngine::Timing timing;
        timing.watchdogMargin = 200ms;
        FakeOutputEngine f(timing);
        const quint64 utterance = f.engine.say(tinyText);
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.ended, QList<quint64>{utterance}, 30000);
        settle();
        QCOMPARE(f.reports.ended, QList<quint64>{utterance});
        QCOMPARE(f.reports.started, QList<quint64>{utterance});
        QVERIFY(!f.output->running);
        const auto warnings = log.entries(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().message.contains(QStringLiteral("did not report the end")),
                 qPrintable(warnings.first().message));
        // A late report of the output changes nothing.
        f.output->drain();
        settle();
        QCOMPARE(f.reports.ended, QList<quint64>{utterance});
    }

    // The output failing or missing ends the utterance once, with one
    // warning saying why.
    void aBrokenOutputEndsTheUtterance_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no output") << "missing" << "No audio output";
        QTest::newRow("will not start") << "start" << "could not be opened";
        QTest::newRow("goes away while playing") << "breaks" << "failed while speaking";
    }
    void aBrokenOutputEndsTheUtterance()
    {
        QFETCH(QString, how);
        QFETCH(QString, warning);
        LogCapture log("kelvops.voice");
        FakeOutputEngine f;
        if (how == u"missing")
            f.output->missingOutput = QStringLiteral("No audio output was found.");
        if (how == u"start")
            f.output->startError = QStringLiteral("The audio output could not be started.");
        const quint64 utterance = f.engine.say(tinyText);
        if (how == u"breaks") {
            QTRY_COMPARE_WITH_TIMEOUT(f.reports.started, QList<quint64>{utterance}, 30000);
            f.output->breakDown(QStringLiteral("The audio output is no longer available."));
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.ended, QList<quint64>{utterance}, 30000);
        settle();
        QCOMPARE(f.reports.ended, QList<quint64>{utterance});
        const auto warnings = log.entries(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().message.contains(warning), qPrintable(warnings.first().message));
        // And the next text is spoken as usual.
        f.output->missingOutput.clear();
        f.output->startError.clear();
        f.output->drainsByItself = true;
        const quint64 next = f.engine.say(tinyText);
        QTRY_COMPARE_WITH_TIMEOUT(f.reports.ended, (QList<quint64>{utterance, next}), 30000);
        QCOMPARE(f.reports.started.last(), next);
    }

    // No sound server at all, with the real output: run in a child process
    // of this test, since Qt Multimedia keeps the first server it talked to.
    void withoutASoundServerTheUtteranceStillEnds()
    {
        if (isChild()) {
            LogCapture log("kelvops.voice");
            FliteSpeechEngine engine;
            Reports reports(&engine);
            const quint64 utterance = engine.say(shortText);
            QTRY_COMPARE_WITH_TIMEOUT(reports.ended, QList<quint64>{utterance}, timeoutFor(m_short));
            settle();
            QCOMPARE(reports.ended, QList<quint64>{utterance});
            QVERIFY(reports.started.isEmpty());
            QCOMPARE(log.entries(QtWarningMsg).size(), 1);
            return;
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("withoutASoundServerTheUtteranceStillEnds")});
        QVERIFY(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(60000);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(finished, qPrintable(output));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    }

    void convertsToTheOutputFormat_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::newRow("16-bit mono, same rate") << 16000 << 1 << QAudioFormat::Int16;
        QTest::newRow("16-bit stereo 48 kHz") << 48000 << 2 << QAudioFormat::Int16;
        QTest::newRow("float stereo 44.1 kHz") << 44100 << 2 << QAudioFormat::Float;
        QTest::newRow("32-bit mono 48 kHz") << 48000 << 1 << QAudioFormat::Int32;
        QTest::newRow("unsigned 8-bit mono 8 kHz") << 8000 << 1 << QAudioFormat::UInt8;
        QTest::newRow("six channels 16-bit 16 kHz") << 16000 << 6 << QAudioFormat::Int16;
    }

    // A half-scale 440 Hz tone keeps its length and level in every format,
    // the same on every channel.
    void convertsToTheOutputFormat()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        FliteSpeechEngine::Wave tone;
        tone.sampleRate = 16000;
        for (int i = 0; i < tone.sampleRate; ++i) {
            const qint16 s = qint16(16384 * std::sin(2 * M_PI * 440 * i / tone.sampleRate));
            tone.pcm.append(reinterpret_cast<const char *>(&s), sizeof s);
        }
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(channels);
        format.setSampleFormat(sampleFormat);
        const QByteArray out = FliteSpeechEngine::convert(tone, format);
        QCOMPARE(out.size() % format.bytesPerFrame(), 0);
        const qsizetype frames = out.size() / format.bytesPerFrame();
        QVERIFY2(frames <= rate && frames >= rate * 95 / 100, qPrintable(QString::number(frames)));
        float peak = 0;
        for (qsizetype f = 0; f < frames; ++f) {
            const char *frame = out.constData() + f * format.bytesPerFrame();
            const float first = format.normalizedSampleValue(frame);
            for (int c = 1; c < channels; ++c)
                QCOMPARE(format.normalizedSampleValue(frame + c * format.bytesPerSample()), first);
            peak = std::max(peak, std::abs(first));
        }
        QVERIFY2(std::abs(peak - 0.5f) < 0.05f, qPrintable(QString::number(peak)));
    }

    void aFormatWithoutSamplesIsRefused()
    {
        FliteSpeechEngine::Wave wave = m_short;
        QAudioFormat unknown;
        unknown.setSampleRate(48000);
        unknown.setChannelCount(2);
        QVERIFY(FliteSpeechEngine::convert(wave, unknown).isEmpty());
        QAudioFormat mono16;
        mono16.setSampleRate(16000);
        mono16.setChannelCount(1);
        mono16.setSampleFormat(QAudioFormat::Int16);
        QVERIFY(FliteSpeechEngine::convert(FliteSpeechEngine::Wave{}, mono16).isEmpty());
    }
};

#else // no libflite at configure time

class TestFliteSpeechEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fliteIsInstalled()
    {
#ifdef Q_OS_LINUX
        QFAIL("libflite was not found when the build was configured (scripts/bootstrap.sh installs flite1-dev)");
#else
        QSKIP("this platform speaks through Qt TextToSpeech");
#endif
    }
};

#endif

QTEST_MAIN(TestFliteSpeechEngine)
#include "tst_flitespeechengine.moc"
