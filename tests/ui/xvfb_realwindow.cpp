// The application's window on a real X server (Xvfb, started by CTest through
// xvfb-run): a prompt typed on the keyboard through the X server, Return, and
// the result from the Photoshop host simulator in the conversation.
#include "promptcomposer.h"
#include "simulatedphotoshop.h"
#include "windowharness.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestRealWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Runs xdotool with the event loop turning, so the window keeps
    // answering the X server while keys arrive.
    static bool xdotool(const QStringList &args)
    {
        QProcess p;
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForStarted(5000) || !finished.wait(20000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (!SimulatedPhotoshop::isAvailable())
            QSKIP("node or the Photoshop simulator is not installed");
    }

    void typedPromptReachesPhotoshop()
    {
        SimulatedPhotoshop photoshop;
        QVERIFY2(photoshop.start(), qPrintable(photoshop.errorString()));

        WindowHarness h;
        h.bridge = &photoshop.bridge();
        MainWindow &w = h.make();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.composer()->focusPrompt();
        QTRY_VERIFY(w.composer()->edit()->hasFocus());

        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                         QStringLiteral("make a new layer called Sky")}));
        QTRY_COMPARE(w.composer()->text(), QStringLiteral("make a new layer called Sky"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

        QTRY_COMPARE_WITH_TIMEOUT(h.model->messages()->count(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!h.model->isResponding(), 20000);
        const QString result = h.model->messages()->at(1).content;
        QVERIFY2(result.startsWith(QStringLiteral("Photoshop: ")), qPrintable(result));
        const QStringList layers = photoshop.simulator().layerNames();
        QVERIFY2(layers.contains(QStringLiteral("Sky")), qPrintable(layers.join(u',')));
        QCOMPARE(w.composer()->text(), QString());
    }
};

QTEST_MAIN(TestRealWindow)
#include "xvfb_realwindow.moc"
