#include "desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsRunningProcesses()
    {
        LinuxDesktop desktop;
        const QStringList running = desktop.runningApplicationNames();
        QVERIFY(!running.isEmpty());
        // /proc/<pid>/comm holds at most 15 characters of the program name.
        QVERIFY(running.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15)));
    }

    void missingApplicationIsAnAnswerNotAnError()
    {
        LinuxDesktop desktop;
        const auto error = desktop.activateApplication(QStringLiteral("Adobe Photoshop 2026"));
        QVERIFY(error.has_value()); // nothing to activate here
        QVERIFY(!error->isEmpty());
    }

    void launchPassesArgumentsVerbatim()
    {
        QTemporaryDir tmp;
        // Shell syntax in an argument must stay a plain file name.
        const QString odd = tmp.filePath(QStringLiteral("a b; touch pwned $(id)"));
        LinuxDesktop desktop;
        QVERIFY(desktop.launch(QStringLiteral("/usr/bin/touch"), {odd}));
        QTRY_VERIFY(QFileInfo::exists(odd));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 1);
    }

    void revealRefusesMissingFiles()
    {
        LinuxDesktop desktop;
        QVERIFY(!desktop.revealFile(QStringLiteral("/nonexistent/file.png")));
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
