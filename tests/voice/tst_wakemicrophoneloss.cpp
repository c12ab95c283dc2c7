// The microphone going away while the wake phrase listener runs: the model
// learns why listening ended, in words, and nothing crashes. First the sound
// server suspends the microphone (no audio, no error state), then the server
// is stopped under the listener. A process of its own, since Qt's audio keeps
// the first server it talks to; both cases share that server, in that order.
#include "appmodel.h"
#include "privatepulseaudio.h"
#include "wakewordpocketsphinx.h"
#include "wakewordvoiceservice.h"

#include <QProcess>
#include <QtTest>

#include <memory>

class TestWakeMicrophoneLoss : public QObject
{
    Q_OBJECT

    // Every wait of this test; a slow machine may need more.
    struct Limits {
        int listening = 20000; // the listener runs (opening the microphone)
        int reported = 20000;  // the loss reaches the model
    } m_limits;

    std::unique_ptr<PrivatePulseAudio> m_pulse;

    // The model over a listener on the private server's microphone; true once it listens.
    struct Listening {
        std::unique_ptr<WakeWordVoiceService> listener;
        std::unique_ptr<AppModel> model;
        int messagesBefore = 0;
    };
    bool listen(Listening &l, const PocketSphinxWakeRecognizer::Options &options)
    {
        auto *recognizer = new PocketSphinxWakeRecognizer(options);
        l.listener = std::make_unique<WakeWordVoiceService>(recognizer);
        QSignalSpy loaded(recognizer, &PocketSphinxWakeRecognizer::modelLoaded);
        if (!loaded.wait(m_limits.listening) || !loaded.at(0).at(0).toString().isEmpty()) {
            qWarning() << "the recogniser is unavailable:" << recognizer->unavailableReason().value_or(QStringLiteral("still loading"));
            return false;
        }
        AppModelServices services;
        services.wakeListener = l.listener.get();
        l.model = std::make_unique<AppModel>(services);
        if (!QTest::qWaitFor([&] { return l.model->isWakeWordListening(); }, m_limits.listening))
            return false;
        l.messagesBefore = l.model->messages()->count();
        return true;
    }

    // The loss reached the model once, as a message about the microphone.
    void verifyReportedOnce(Listening &l)
    {
        QTRY_VERIFY_WITH_TIMEOUT(l.model->messages()->count() > l.messagesBefore, m_limits.reported);
        const ConversationMessage m = l.model->messages()->at(l.model->messages()->count() - 1);
        QVERIFY(m.role == ConversationRole::assistant);
        QVERIFY(m.mode == InputMode::voice);
        QVERIFY2(m.content.startsWith(AppModelTexts::wakePhraseFailed(QString())) && m.content.contains(QStringLiteral("microphone")),
                 qPrintable(m.content));
        // One report (that a loss is reported once however many ways the
        // input says so is proven with a fake microphone).
        QCOMPARE(l.model->messages()->count(), l.messagesBefore + 1);
        QVERIFY(!l.model->isWakeWordListening());
        QVERIFY(!l.listener->isListening());
        l.model.reset();
        l.listener.reset();
    }

    bool suspendMicrophone(bool suspend)
    {
        return QProcess::execute(QStringLiteral("env"), {QStringLiteral("PULSE_SERVER=") + m_pulse->serverAddress(), QStringLiteral("pactl"),
                                                         QStringLiteral("suspend-source"), QStringLiteral("mic"),
                                                         suspend ? QStringLiteral("1") : QStringLiteral("0")})
            == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(PrivatePulseAudio::unavailableReason().isEmpty(), qPrintable(PrivatePulseAudio::unavailableReason()));
        m_pulse = std::make_unique<PrivatePulseAudio>();
        QVERIFY2(m_pulse->start(), qPrintable(m_pulse->errorString()));
    }
    void cleanupTestCase() { m_pulse.reset(); }

    void suspendedMicrophoneIsReportedInWords()
    {
        PocketSphinxWakeRecognizer::Options options;
        options.silentMicrophoneMs = 500;
        Listening l;
        QVERIFY(listen(l, options));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("capture failed")));
        QVERIFY(suspendMicrophone(true));
        verifyReportedOnce(l);
        QVERIFY(suspendMicrophone(false));
    }

    void lostMicrophoneIsReportedInWords()
    {
        Listening l;
        QVERIFY(listen(l, {}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("capture failed")));
        m_pulse->stop();
        verifyReportedOnce(l);
    }
};

QTEST_MAIN(TestWakeMicrophoneLoss)
#include "tst_wakemicrophoneloss.moc"
