#pragma once

#include "computeruseactionarguments.h"
#include "computerusecommand.h"
#include "photoshopbridge.h"
#include "photoshopcommand.h"
#include "photoshopworkflowpreset.h"
#include "records.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <variant>

class ApplicationResolver;
class Desktop;

// Where a typed prompt goes, decided without sending anything. execute()
// follows it, and `kelvops explain` shows it.
enum class ComputerUseRouteKind { empty, help, catalog, preset, photoshopCommand, openApp, refused, notWired };
KELVOPS_ENUM_INFO(ComputerUseRouteKind,
                  {ComputerUseRouteKind::empty, "empty"}, {ComputerUseRouteKind::help, "help"},
                  {ComputerUseRouteKind::catalog, "catalog"}, {ComputerUseRouteKind::preset, "preset"},
                  {ComputerUseRouteKind::photoshopCommand, "photoshop_command"},
                  {ComputerUseRouteKind::openApp, "open_app"}, {ComputerUseRouteKind::refused, "refused"},
                  {ComputerUseRouteKind::notWired, "not_wired"})

struct ComputerUseRoute {
    ComputerUseRouteKind kind = ComputerUseRouteKind::empty;
    std::optional<PhotoshopWorkflowPreset> preset;       // preset
    std::optional<PhotoshopCommand> command;             // photoshopCommand
    std::optional<ComputerUseCommand> desktopCommand;    // refused, openApp
    QString appName;                                     // openApp

    bool operator==(const ComputerUseRoute &) const = default;
};

// What one action asks for: a Photoshop command, bringing up an application,
// or a summary that answers it without sending anything (refusal, missing
// argument, unknown action), with that answer's status.
struct ComputerUseActionPlan {
    std::optional<PhotoshopCommand> command;
    std::optional<QString> openAppName;
    std::optional<QString> summary;
    OutcomeStatus status = OutcomeStatus::ok;

    bool operator==(const ComputerUseActionPlan &) const = default;
};

struct MacComputerUseTiming {
    // How long to wait for a launched application to come to the front, how
    // often to look, and the pause after it (whether or not it came).
    std::chrono::milliseconds frontmostTimeout{2000};
    std::chrono::milliseconds frontmostPoll{100};
    std::chrono::milliseconds settleDelay{500};
};

// The single door through which typed prompts, spoken tool calls and the
// text assistant's actions reach the desktop. Photoshop only: everything else
// that is recognised is refused with one sentence. Holds no state beyond the
// services it is given; copies are cheap and independent, and every task
// works on its own copy, so the caller need not keep this object alive.
class MacComputerUseService
{
public:
    using Timing = MacComputerUseTiming;

    // bridge: the Photoshop bridge (not owned; it must outlive running tasks or
    // they answer "not connected"). resolver, desktop: for bringing Photoshop
    // up; without them opening an application finds nothing.
    explicit MacComputerUseService(PhotoshopBridge *bridge, ApplicationResolver *resolver = nullptr,
                                   Desktop *desktop = nullptr, Timing timing = {});

    // Cheap routing test, no side effects: is this prompt a local command?
    // Prompts that will be refused count as handled.
    static bool canHandle(const QString &prompt);

    QCoro::Task<ComputerUseResult> execute(QString prompt) const;
    QCoro::Task<ComputerUseResult> executeAction(ComputerUseActionArguments arguments) const;
    QCoro::Task<ComputerUseResult> executePhotoshopCommand(PhotoshopCommand command) const;
    QCoro::Task<ComputerUseResult> executePhotoshopWorkflowPreset(PhotoshopWorkflowPreset preset) const;
    QCoro::Task<ComputerUseResult> openApp(QString name) const;

    // The decisions behind execute and executeAction, pure.
    static ComputerUseRoute route(const QString &prompt);
    static ComputerUseActionPlan planAction(const ComputerUseActionArguments &arguments);

    // Recognisers.
    static bool isHelpRequest(const QString &s);
    static std::optional<PhotoshopCommand> photoshopCreateDocumentCommand(const QString &s);
    static bool isCompoundPhotoshopWorkflow(const QString &s);
    static bool isPhotoshopAppName(const QString &s);

    // The built-in answers.
    static const QString &helpText();
    static ComputerUseResult helpResult();
    static ComputerUseResult presetCatalogResult();

    // The well-known applications, lower-case alias to application identifier,
    // that the application resolver is built with.
    static QHash<QString, QString> knownApplicationAliases();

    const Timing &timing() const { return m_timing; }

private:
    static QCoro::Task<ComputerUseResult> doExecute(MacComputerUseService self, QString prompt);
    static QCoro::Task<ComputerUseResult> doExecuteAction(MacComputerUseService self, ComputerUseActionArguments arguments);
    static QCoro::Task<ComputerUseResult> doExecutePhotoshopCommand(MacComputerUseService self, PhotoshopCommand command);
    static QCoro::Task<ComputerUseResult> doExecutePreset(MacComputerUseService self, PhotoshopWorkflowPreset preset);
    static QCoro::Task<ComputerUseResult> doOpenApp(MacComputerUseService self, QString name);

    QPointer<PhotoshopBridge> m_bridge;
    ApplicationResolver *m_resolver = nullptr;
    Desktop *m_desktop = nullptr;
    Timing m_timing;
};

namespace ComputerUseTexts {
inline const QString photoshopOnly = QStringLiteral("KelvoPS can only control Adobe Photoshop.");
inline const QString notWired = QStringLiteral("Computer use for this command is not wired yet.");
inline const QString noCommand = QStringLiteral("No command provided.");
inline const QString photoshopAppsOnly = QStringLiteral("KelvoPS is designed for Adobe Photoshop apps only.");
inline const QString helpTitle = QStringLiteral("KelvoPS Tips");
QString notSupported(const QString &action);
} // namespace ComputerUseTexts
