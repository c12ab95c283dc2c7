#include "chatcommand.h"

#include "appmodel.h"
#include "bridgecommand.h"
#include "cliio.h"
#include "interruption.h"
#include "openaiassistantprovider.h"
#include "photoshopservice.h"
#include "pluginwait.h"
#include "subcommandparser.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Feeds standard input to the model one line at a time: the next line waits
// until the model has finished the previous request. Standard input is read
// as it becomes readable, so the event loop (and with it the bridge) keeps
// running while the user types.
class ChatSession : public QObject
{
public:
    ChatSession(AppModel &model, QObject *parent = nullptr) : QObject(parent), m_model(model)
    {
        connect(m_model.messages(), &QAbstractItemModel::rowsInserted, this, &ChatSession::printMessages);
        connect(m_model.artifacts(), &QAbstractItemModel::rowsInserted, this, &ChatSession::printArtifacts);
        connect(&m_model, &AppModel::requestFinished, this, [this](OutcomeStatus outcome) {
            if (outcome != OutcomeStatus::ok)
                m_failed = true;
            // After the model has finished its own bookkeeping for this request.
            QTimer::singleShot(0, this, &ChatSession::next);
        });
        // Ctrl+C ends the conversation; a request still running is abandoned
        // and counts as failed.
        connect(&Cli::Interruption::instance(), &Cli::Interruption::requested, this, [this] {
            m_loop.exit(m_failed || m_model.isResponding() ? Cli::exitFailed : Cli::exitOk);
        });
    }

    // Reads standard input to its end; returns the exit code.
    int run()
    {
        if (Cli::interrupted())
            return Cli::exitOk;
        QTimer::singleShot(0, this, &ChatSession::start);
        return m_loop.exec();
    }

private:
    void start()
    {
        if (m_notifier)
            return;
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ChatSession::readInput);
        // Input is read when the notifier says a line (or the end) is there:
        // a read before that would hold up the event loop, and with it the
        // bridge and Ctrl+C, until the user typed something. A closed
        // standard input has simply ended.
        if (::fcntl(STDIN_FILENO, F_GETFL) == -1)
            readInput();
    }

    void readInput()
    {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_notifier->setEnabled(false);
            m_endOfInput = true;
            if (!m_pending.isEmpty() && !m_pending.endsWith('\n'))
                m_pending.append('\n');
        }
        next();
    }

    void next()
    {
        while (!m_model.isResponding()) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end < 0)
                break;
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            if (line.trimmed().isEmpty())
                continue;
            m_model.setPromptText(line);
            m_model.submitPrompt();
        }
        if (m_endOfInput && !m_model.isResponding() && m_pending.indexOf('\n') < 0)
            m_loop.exit(m_failed ? Cli::exitFailed : Cli::exitOk);
    }

    void printMessages(const QModelIndex &, int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            const ConversationMessage &m = m_model.messages()->at(row);
            if (m.role == ConversationRole::assistant)
                Cli::printResult(m.content);
        }
    }

    void printArtifacts(const QModelIndex &, int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            const Artifact &a = m_model.artifacts()->at(row);
            // Placeholders for running work have nothing to show yet.
            if (a.status == ArtifactStatus::running)
                continue;
            Cli::printResult(QStringLiteral("## ") + a.title);
            if (!a.body.isEmpty())
                Cli::printResult(a.body);
        }
    }

    AppModel &m_model;
    QSocketNotifier *m_notifier = nullptr;
    QEventLoop m_loop;
    QByteArray m_pending;
    bool m_endOfInput = false;
    bool m_failed = false;
};

} // namespace

int runChatCommand(const QStringList &arguments, AppServices &services)
{
    SubcommandParser parser(
        QStringLiteral("chat"),
        QStringLiteral(
            "A terminal conversation with KelvoPS: each line of standard input is one prompt, handled like a prompt "
            "typed into the window (Photoshop commands, imported images, the text assistant and its actions), one "
            "at a time. Every answer is printed as it arrives; artifacts as their title and body. Ends after the "
            "last line has been answered.\nExit code: 0 when every request succeeded, 1 when one failed, 2 for a "
            "usage error or when the bridge could not start."));
    const BridgeCommandOptions bridgeOptions;
    bridgeOptions.addTo(parser);
    parser.addVerboseOption();
    if (const auto done = parser.parse(arguments))
        return *done;
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError(QStringLiteral("prompts come from standard input, one per line"));

    auto bridgeValues = bridgeOptions.read(parser);
    if (const auto *error = std::get_if<QString>(&bridgeValues))
        return parser.usageError(*error);
    const auto [wish, waitSeconds] = std::get<BridgeCommandOptions::Values>(bridgeValues);
    if (!startBridgeForCommand(services, parser.command(), wish))
        return Cli::exitUsage;
    PhotoshopService &bridge = *services.bridge();

    // No window, microphone or dialogs here: the model runs without them.
    AppModel model(services.modelServices());
    ChatSession session(model);
    // Input is read once the plug-in is connected or the wait is over
    // (answers that need Photoshop then say it is not connected).
    waitForPluginOrTell(bridge, std::chrono::seconds(waitSeconds),
                        QStringLiteral("The Photoshop plug-in has not connected; answering anyway."));
    return session.run();
}
