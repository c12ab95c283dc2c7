// The microphone going away while the wake phrase listener runs (the private
// PulseAudio server is stopped under it): the model learns why listening
// ended, in words, and nothing crashes. A process of its own, since Qt's
// audio keeps the first server it talks to.
#include "appmodel.h"
#include "privatepulseaudio.h"
#include "wakewordpocketsphinx.h"
#include "wakewordvoiceservice.h"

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

private Q_SLOTS:
    void lostMicrophoneIsReportedInWords()
    {
        QVERIFY2(PrivatePulseAudio::unavailableReason().isEmpty(), qPrintable(PrivatePulseAudio::unavailableReason()));
        auto pulse = std::make_unique<PrivatePulseAudio>();
        QVERIFY2(pulse->start(), qPrintable(pulse->errorString()));

        auto *recognizer = new PocketSphinxWakeRecognizer(PocketSphinxWakeRecognizer::Options{});
        WakeWordVoiceService listener(recognizer);
        QVERIFY2(recognizer->unavailableReason().isEmpty(), qPrintable(recognizer->unavailableReason()));
        AppModelServices services;
        services.wakeListener = &listener;
        auto model = std::make_unique<AppModel>(services);
        QTRY_VERIFY_WITH_TIMEOUT(model->isWakeWordListening(), m_limits.listening);
        const int messagesBefore = model->messages()->count();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("capture failed")));
        pulse->stop();
        QTRY_VERIFY_WITH_TIMEOUT(model->messages()->count() > messagesBefore, m_limits.reported);
        const ConversationMessage m = model->messages()->at(model->messages()->count() - 1);
        QVERIFY(m.role == ConversationRole::assistant);
        QVERIFY(m.mode == InputMode::voice);
        QVERIFY2(m.content.startsWith(AppModelTexts::wakePhraseFailed(QString())) && m.content.contains(QStringLiteral("microphone")),
                 qPrintable(m.content));
        QVERIFY(!model->isWakeWordListening());
        QVERIFY(!listener.isListening());

        // Only one message for one loss, and everything comes down cleanly.
        QTest::qWait(200);
        QCOMPARE(model->messages()->count(), messagesBefore + 1);
        model.reset();
    }
};

QTEST_MAIN(TestWakeMicrophoneLoss)
#include "tst_wakemicrophoneloss.moc"
