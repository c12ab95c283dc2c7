/*
 * Turns a typed prompt or a model's tool call into one Photoshop bridge command, a multi-step
 * workflow, a built-in answer, a Photoshop launch or a refusal, and then runs it. route()
 * classifies a prompt through a fixed chain of recognisers, and canHandle() reports whether that
 * chain would claim it at all. planAction() does the same for the computer_use tool's arguments by
 * looking the action up in the catalogue. The public execute methods hand off to static coroutines
 * that take the service by value, so each suspended task keeps its own bridge, resolver and
 * desktop pointers and its own timing. Only Photoshop may be launched; every other desktop command
 * is either refused or left unclaimed for the text assistant.
 */
#include "maccomputeruseservice.h"

#include "appinteractioncommandparser.h"
#include "applaunchcommandparser.h"
#include "applicationresolver.h"
#include "computerusecommandfallbackparser.h"
#include "computerusetext.h"
#include "desktop.h"
#include "musiccommandparser.h"
#include "photoshopactioncatalogue.h"
#include "photoshopcommandparser.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

namespace {
using C = PhotoshopCommandCase;

// Hyphens become spaces so "new-document" or "show-help" match the phrase lists, which are written
// with blanks.
QString normalizedLower(const QString &s)
{
    QString t = s.toLower();
    t.replace(u'-', u' ');
    return t;
}

ComputerUseActionPlan send(PhotoshopCommand command)
{
    // A plan holding only a command; doExecuteAction sends it to the bridge.
    ComputerUseActionPlan p;
    p.command = std::move(command);
    return p;
}

// Answered without sending anything: a missing or unreadable argument.
ComputerUseActionPlan answer(const QString &summary, OutcomeStatus status = OutcomeStatus::failed)
{
    // No command or app name is set, so doExecuteAction reports this summary and status instead of
    // sending anything; the status defaults to failed.
    ComputerUseActionPlan p;
    p.summary = summary;
    p.status = status;
    return p;
}

ComputerUseResult failed(const QString &summary)
{
    // Failure and refusal results carry only the summary and status, with no artifact.
    return ComputerUseResult{summary, std::nullopt, OutcomeStatus::failed};
}

ComputerUseResult refused(const QString &summary)
{
    return ComputerUseResult{summary, std::nullopt, OutcomeStatus::refused};
}

// A ready markdown artifact; help and catalogue results use the same text as both summary and
// artifact body.
Artifact markdownArtifact(const QString &title, const QString &body)
{
    Artifact a;
    a.kind = ArtifactKind::markdown;
    a.title = title;
    a.status = ArtifactStatus::ready;
    a.body = body;
    return a;
}
} // namespace

QString ComputerUseTexts::notSupported(const QString &action)
{
    // planAction passes args.action as the caller sent it, so the message quotes the original
    // spelling rather than the trimmed, lower-cased name.
    return QStringLiteral("Action '") + action + QStringLiteral("' is not supported.");
}

// ---------------------------------------------------------------------------
// Recognisers

bool MacComputerUseService::isHelpRequest(const QString &s)
{
    // Trimmed and lower-cased first, so "  Show-Help " becomes "show help" and matches the
    // whole-phrase list.
    const QString t = normalizedLower(s.trimmed());
    if (t.isEmpty())
        return false;
    static const QStringList whole = {QStringLiteral("help"), QStringLiteral("tips"), QStringLiteral("show help"),
                                      QStringLiteral("show tips")};
    // Whole phrases must equal the text exactly: "help me crop" is not a help request.
    if (whole.contains(t))
        return true;
    static const QStringList phrases = {QStringLiteral("kelvops help"), QStringLiteral("kelvops tips"),
                                        QStringLiteral("what can i ask"), QStringLiteral("what can i do"),
                                        QStringLiteral("show command help"), QStringLiteral("show command tips"),
                                        QStringLiteral("command examples")};
    // These phrases may appear anywhere: "hey, what can i ask you?" counts as a help request.
    return ComputerUseText::containsAny(t, phrases);
}

std::optional<PhotoshopCommand> MacComputerUseService::photoshopCreateDocumentCommand(const QString &s)
{
    // Names and quoted text ask for nothing ("a layer called New Document").
    const QString t = normalizedLower(PhotoshopCommandParser::commandPart(s));
    static const QStringList phrases = {
        QStringLiteral("new document"), QStringLiteral("create document"), QStringLiteral("create a document"),
        QStringLiteral("create new document"), QStringLiteral("new photoshop document"), QStringLiteral("new canvas"),
        QStringLiteral("blank canvas"), QStringLiteral("instagram post"), QStringLiteral("instagram square"),
        QStringLiteral("instagram story"), QStringLiteral("ig post"), QStringLiteral("ig story"),
        QStringLiteral("reels cover"), QStringLiteral("youtube thumbnail"), QStringLiteral("youtube banner"),
        QStringLiteral("channel art"), QStringLiteral("facebook cover"), QStringLiteral("linkedin banner"),
        QStringLiteral("hd canvas"), QStringLiteral("4k canvas"), QStringLiteral("8x10"), QStringLiteral("8 x 10")};
    static const QStringList makers = {QStringLiteral("create"), QStringLiteral("new"), QStringLiteral("blank")};
    // A prompt qualifies through a listed phrase, or through document or canvas together with a
    // maker word. "a new 500x500 canvas" qualifies through canvas plus new; "open the document"
    // does not.
    const bool qualifies = ComputerUseText::containsAny(t, phrases)
        || ((t.contains(u"document") || t.contains(u"canvas")) && ComputerUseText::containsAny(t, makers));
    if (!qualifies)
        return std::nullopt;
    // Qualifying only permits the parse. The whole prompt, names included, is parsed, and a
    // nullopt result lets route() go on to the step parser.
    return PhotoshopCommandParser::parse(s);
}

bool MacComputerUseService::isCompoundPhotoshopWorkflow(const QString &s)
{
    // "a layer named Cut and Paste" is one step: names hold no verbs.
    const QString t = normalizedLower(PhotoshopCommandParser::commandPart(s));
    // Without a joining word there is at most one step, whatever verbs appear.
    if (!t.contains(u" and ") && !t.contains(u',') && !t.contains(u" then "))
        return false;
    static const QStringList verbs = {
        QStringLiteral("add"), QStringLiteral("apply"), QStringLiteral("blur"), QStringLiteral("convert"),
        QStringLiteral("copy"), QStringLiteral("create"), QStringLiteral("cut"), QStringLiteral("delete"),
        QStringLiteral("duplicate"), QStringLiteral("fill"), QStringLiteral("flip"), QStringLiteral("hide"),
        QStringLiteral("invert"), QStringLiteral("lock"), QStringLiteral("make"), QStringLiteral("merge"),
        QStringLiteral("move"), QStringLiteral("paste"), QStringLiteral("rasterize"), QStringLiteral("release"),
        QStringLiteral("rename"), QStringLiteral("resize"), QStringLiteral("rotate"), QStringLiteral("scale"),
        QStringLiteral("select"), QStringLiteral("set"), QStringLiteral("show"), QStringLiteral("unlock")};
    // Each verb is a substring counted once: "copy the layer and paste it" finds copy and then
    // paste, and returns true at the second.
    int count = 0;
    for (const QString &verb : verbs) {
        if (t.contains(verb) && ++count >= 2)
            return true;
    }
    return false;
}

bool MacComputerUseService::isPhotoshopAppName(const QString &s)
{
    // Any name containing photoshop in any case matches, such as "Adobe Photoshop".
    return s.toLower().contains(u"photoshop");
}

// ---------------------------------------------------------------------------
// Built-in answers

const QString &MacComputerUseService::helpText()
{
    // Built once. The headings and blank lines make it markdown, and helpResult uses it both as
    // the summary and as the artifact body.
    static const QString text = QStringList{
        QStringLiteral("## Start With An Image"),
        QStringLiteral("- Open the selected image in Photoshop"),
        QStringLiteral("- Place the selected image as a texture overlay"),
        QStringLiteral("- Place the selected image as a logo in the top right"),
        QString(),
        QStringLiteral("## Basic Photoshop Control"),
        QStringLiteral("- Create a new 1080x1080 transparent document"),
        QStringLiteral("- Set the active layer opacity to 50%"),
        QStringLiteral("- Center the active layer"),
        QStringLiteral("- Undo"),
        QString(),
        QStringLiteral("## Text And Layers"),
        QStringLiteral("- Create a text layer saying \"Hello\" at 72 pt"),
        QStringLiteral("- Rename active layer to Retouch"),
        QStringLiteral("- Group selected layers named Retouch"),
        QStringLiteral("- Label the active layer red"),
        QString(),
        QStringLiteral("## Retouching"),
        QStringLiteral("- Retouch this portrait"),
        QStringLiteral("- Make eyes brighter"),
        QStringLiteral("- Whiten teeth"),
        QStringLiteral("- Apply Frequency Separation"),
        QString(),
        QStringLiteral("## Presets"),
        QStringLiteral("- Show Photoshop presets"),
        QStringLiteral("- Apply the Pro Retouch Stack"),
        QStringLiteral("- Apply Matte Film"),
    }.join(u'\n');
    return text;
}

ComputerUseResult MacComputerUseService::helpResult()
{
    return {helpText(), markdownArtifact(ComputerUseTexts::helpTitle, helpText())};
}

ComputerUseResult MacComputerUseService::presetCatalogResult()
{
    // The preset catalogue is likewise returned twice, as summary and as markdown body, under the
    // preset parser's title.
    const QString catalog = PhotoshopWorkflowPresetParser::catalogText();
    return {catalog, markdownArtifact(PhotoshopWorkflowPresetParser::catalogTitle, catalog)};
}

QHash<QString, QString> MacComputerUseService::knownApplicationAliases()
{
    // A new hash on every call, mapping lower-case spoken names to bundle identifiers; "settings"
    // and "system settings" map to the same identifier.
    return {
        {QStringLiteral("app store"), QStringLiteral("com.apple.AppStore")},
        {QStringLiteral("automator"), QStringLiteral("com.apple.Automator")},
        {QStringLiteral("books"), QStringLiteral("com.apple.iBooksX")},
        {QStringLiteral("calculator"), QStringLiteral("com.apple.calculator")},
        {QStringLiteral("calendar"), QStringLiteral("com.apple.iCal")},
        {QStringLiteral("contacts"), QStringLiteral("com.apple.AddressBook")},
        {QStringLiteral("facetime"), QStringLiteral("com.apple.FaceTime")},
        {QStringLiteral("finder"), QStringLiteral("com.apple.finder")},
        {QStringLiteral("freeform"), QStringLiteral("com.apple.freeform")},
        {QStringLiteral("garageband"), QStringLiteral("com.apple.garageband10")},
        {QStringLiteral("keynote"), QStringLiteral("com.apple.iWork.Keynote")},
        {QStringLiteral("mail"), QStringLiteral("com.apple.mail")},
        {QStringLiteral("maps"), QStringLiteral("com.apple.Maps")},
        {QStringLiteral("messages"), QStringLiteral("com.apple.MobileSMS")},
        {QStringLiteral("music"), QStringLiteral("com.apple.Music")},
        {QStringLiteral("notes"), QStringLiteral("com.apple.Notes")},
        {QStringLiteral("numbers"), QStringLiteral("com.apple.iWork.Numbers")},
        {QStringLiteral("pages"), QStringLiteral("com.apple.iWork.Pages")},
        {QStringLiteral("photos"), QStringLiteral("com.apple.Photos")},
        {QStringLiteral("podcasts"), QStringLiteral("com.apple.podcasts")},
        {QStringLiteral("preview"), QStringLiteral("com.apple.Preview")},
        {QStringLiteral("quicktime player"), QStringLiteral("com.apple.QuickTimePlayerX")},
        {QStringLiteral("reminders"), QStringLiteral("com.apple.reminders")},
        {QStringLiteral("safari"), QStringLiteral("com.apple.Safari")},
        {QStringLiteral("settings"), QStringLiteral("com.apple.systempreferences")},
        {QStringLiteral("system settings"), QStringLiteral("com.apple.systempreferences")},
        {QStringLiteral("terminal"), QStringLiteral("com.apple.Terminal")},
        {QStringLiteral("textedit"), QStringLiteral("com.apple.TextEdit")},
        {QStringLiteral("tv"), QStringLiteral("com.apple.TV")},
    };
}

// ---------------------------------------------------------------------------
// Decisions

namespace {
// What a prompt that is no Photoshop command asks of the desktop: bringing
// Photoshop up, a refusal, or nothing known. A request that names Photoshop,
// one of its operations or the words of pictures and edits is never refused
// as a desktop command ("set the foreground to #00ff7f" is no typing into a
// field, "Open Photoshop." no web address): it is left to the text assistant.
ComputerUseRoute desktopRoute(const QString &trimmed)
{
    ComputerUseRoute r;
    std::optional<ComputerUseCommand> command;
    // Recognisers run in priority order and the first to yield a command wins; a music command is
    // wrapped into the general command type.
    if (auto music = MusicCommandParser::parse(trimmed))
        command = ComputerUseCommand::fromMusic(*music);
    if (!command)
        command = AppInteractionCommandParser::parse(trimmed);
    // "open photoshop.app" reads as a web address too; an application name
    // that holds no other dot is the application.
    if (!command || command->kind == ComputerUseCommandCase::openURL) {
        if (auto app = AppLaunchCommandParser::parse(trimmed)) {
            // A launch reading replaces an earlier one only when nothing had matched, or when a
            // URL reading gives way to a Photoshop name without a dot. A non-Photoshop app name
            // never replaces a URL reading.
            if (!command || (MacComputerUseService::isPhotoshopAppName(*app) && !app->contains(u'.')))
                command = ComputerUseCommand::openApp(*app);
        }
    }
    // The fallback parser runs only after every specific recogniser has failed.
    if (!command)
        command = ComputerUseCommandFallbackParser::parse(trimmed);
    if (!command) {
        // Nothing was recognised: notWired, with no desktop command attached.
        r.kind = ComputerUseRouteKind::notWired;
        return r;
    }
    if (command->kind == ComputerUseCommandCase::openApp && MacComputerUseService::isPhotoshopAppName(command->text)) {
        // Only a Photoshop launch goes through; its name is carried for doOpenApp.
        r.kind = ComputerUseRouteKind::openApp;
        r.appName = command->text;
    } else if (PhotoshopCommandParser::namesPictureVocabulary(trimmed)) {
        // A desktop reading of a prompt that also uses picture or edit words is dropped to
        // notWired, so the prompt is not refused as a desktop command.
        r.kind = ComputerUseRouteKind::notWired;
        return r;
    } else {
        // Every other recognised desktop command is refused; the command stays attached, as it
        // does for openApp.
        r.kind = ComputerUseRouteKind::refused;
    }
    r.desktopCommand = std::move(command);
    return r;
}
} // namespace

bool MacComputerUseService::canHandle(const QString &prompt)
{
    // Follows the order of route(): help, catalogue and preset requests are always claimed.
    if (isHelpRequest(prompt) || PhotoshopWorkflowPresetParser::isCatalogRequest(prompt))
        return true;
    if (PhotoshopWorkflowPresetParser::parse(prompt))
        return true;
    const QList<PhotoshopCommand> steps = PhotoshopCommandParser::parseSteps(prompt);
    // Two or more parsed steps are claimed as a workflow.
    if (steps.size() > 1)
        return true;
    // One parsed step is claimed unless the prompt names several operations, in which case it is
    // left for the text assistant.
    if (steps.size() == 1)
        return !isCompoundPhotoshopWorkflow(prompt);
    const QString trimmed = prompt.trimmed();
    // Otherwise the prompt is claimed only when desktopRoute recognises something, whether that
    // leads to opening Photoshop or to a refusal.
    return !trimmed.isEmpty() && desktopRoute(trimmed).kind != ComputerUseRouteKind::notWired;
}

ComputerUseRoute MacComputerUseService::route(const QString &prompt)
{
    ComputerUseRoute r;
    const QString trimmed = prompt.trimmed();
    // Each check returns at once, so an earlier match hides later readings; the create-document
    // recogniser, for example, runs before the step parser and takes every prompt it qualifies.
    if (trimmed.isEmpty()) {
        r.kind = ComputerUseRouteKind::empty;
        return r;
    }
    if (isHelpRequest(trimmed)) {
        r.kind = ComputerUseRouteKind::help;
        return r;
    }
    if (PhotoshopWorkflowPresetParser::isCatalogRequest(trimmed)) {
        r.kind = ComputerUseRouteKind::catalog;
        return r;
    }
    if (auto preset = PhotoshopWorkflowPresetParser::parse(trimmed)) {
        r.kind = ComputerUseRouteKind::preset;
        r.preset = std::move(preset);
        return r;
    }
    if (auto command = photoshopCreateDocumentCommand(trimmed)) {
        r.kind = ComputerUseRouteKind::photoshopCommand;
        r.command = std::move(command);
        return r;
    }
    // Several steps in one request run in order as one undoable sequence; a
    // request that names several operations the parser cannot each read
    // goes to the text assistant rather than running only one of them.
    QList<PhotoshopCommand> steps = PhotoshopCommandParser::parseSteps(trimmed);
    if (steps.size() > 1) {
        QStringList titles;
        for (const PhotoshopCommand &step : std::as_const(steps)) {
            QString title = step.resultTitle();
            // "Photoshop " is 10 characters. Titles such as Photoshop Blur, Photoshop Blur,
            // Photoshop Invert become "Blur, Invert", because a title equal to the one just before
            // it is dropped.
            if (title.startsWith(u"Photoshop "))
                title.remove(0, 10);
            if (titles.isEmpty() || titles.back() != title)
                titles.append(title);
        }
        r.kind = ComputerUseRouteKind::preset;
        // The joined titles name an ad-hoc preset that holds all the parsed steps, and doExecute
        // runs it like any catalogue preset.
        r.preset = PhotoshopWorkflowPreset{titles.join(QStringLiteral(", ")), std::move(steps)};
        return r;
    }
    // A single step that reads as compound falls through to desktopRoute.
    if (steps.size() == 1 && !isCompoundPhotoshopWorkflow(trimmed)) {
        r.kind = ComputerUseRouteKind::photoshopCommand;
        r.command = std::move(steps.front());
        return r;
    }
    return desktopRoute(trimmed);
}

ComputerUseActionPlan MacComputerUseService::planAction(const ComputerUseActionArguments &args)
{
    // The action is matched after trimming and lower-casing, so " PS_Foo" is looked up as ps_foo.
    const QString a = args.action.trimmed().toLower();
    if (!a.startsWith(u"ps_")) {
        // The only non-ps_ action accepted is open_app with an app name containing photoshop; the
        // plan then carries just that name.
        if (a == u"open_app" && args.appName && isPhotoshopAppName(*args.appName)) {
            ComputerUseActionPlan p;
            p.openAppName = *args.appName;
            return p;
        }
        // Any other non-ps_ action is refused, not failed.
        return answer(ComputerUseTexts::photoshopOnly, OutcomeStatus::refused);
    }
    // The imported-image actions have no rule here: the application model
    // runs them before they reach the executor.
    const PhotoshopAction *row = findPhotoshopAction(a);
    // An unknown name, or a row without a builder, fails as unsupported.
    if (!row || !row->build)
        return answer(ComputerUseTexts::notSupported(args.action));
    // The builder receives all four arguments and uses the ones its action needs; it returns
    // either an error message or a command.
    const PhotoshopActionInput input{args.targetName, args.text, args.slider, args.value};
    PhotoshopActionBuild built = row->build(*row, input);
    // A message means an argument was missing or unreadable, so the plan answers failed and
    // nothing is sent.
    if (const auto *message = std::get_if<QString>(&built))
        return answer(*message);
    return send(std::get<PhotoshopCommand>(std::move(built)));
}

// ---------------------------------------------------------------------------
// Execution

MacComputerUseService::MacComputerUseService(PhotoshopBridge *bridge, ApplicationResolver *resolver, Desktop *desktop,
                                             Timing timing)
    : m_bridge(bridge)
    , m_resolver(resolver)
    , m_desktop(desktop)
    , m_timing(timing)
{
}

QCoro::Task<ComputerUseResult> MacComputerUseService::execute(QString prompt) const
{
    // Each public method forwards to a static coroutine with a copy of the service, so the task
    // holds its own pointers and timing instead of a reference to this; the bridge, resolver and
    // desktop themselves must still outlive the task.
    return doExecute(*this, std::move(prompt));
}

QCoro::Task<ComputerUseResult> MacComputerUseService::executeAction(ComputerUseActionArguments arguments) const
{
    return doExecuteAction(*this, std::move(arguments));
}

QCoro::Task<ComputerUseResult> MacComputerUseService::executePhotoshopCommand(PhotoshopCommand command) const
{
    return doExecutePhotoshopCommand(*this, std::move(command));
}

QCoro::Task<ComputerUseResult> MacComputerUseService::executePhotoshopWorkflowPreset(PhotoshopWorkflowPreset preset) const
{
    return doExecutePreset(*this, std::move(preset));
}

QCoro::Task<ComputerUseResult> MacComputerUseService::openApp(QString name) const
{
    return doOpenApp(*this, std::move(name));
}

QCoro::Task<ComputerUseResult> MacComputerUseService::doExecute(MacComputerUseService self, QString prompt)
{
    // Each route kind maps to one outcome: empty fails with noCommand, notWired fails with the
    // notWired text, and the rest run or answer.
    const ComputerUseRoute r = route(prompt);
    switch (r.kind) {
    case ComputerUseRouteKind::empty:
        co_return failed(ComputerUseTexts::noCommand);
    case ComputerUseRouteKind::help:
        co_return helpResult();
    case ComputerUseRouteKind::catalog:
        co_return presetCatalogResult();
    case ComputerUseRouteKind::preset:
        co_return co_await doExecutePreset(self, *r.preset);
    case ComputerUseRouteKind::photoshopCommand:
        co_return co_await doExecutePhotoshopCommand(self, *r.command);
    case ComputerUseRouteKind::openApp:
        co_return co_await doOpenApp(self, r.appName);
    case ComputerUseRouteKind::refused:
        // refused leaves the switch and reaches the Photoshop-only refusal below.
        break;
    case ComputerUseRouteKind::notWired:
        co_return failed(ComputerUseTexts::notWired);
    }
    co_return refused(ComputerUseTexts::photoshopOnly);
}

QCoro::Task<ComputerUseResult> MacComputerUseService::doExecuteAction(MacComputerUseService self,
                                                                      ComputerUseActionArguments arguments)
{
    const ComputerUseActionPlan plan = planAction(arguments);
    // An app name takes precedence over a command; a plan with neither reports its own summary and
    // status.
    if (plan.openAppName)
        co_return co_await doOpenApp(self, *plan.openAppName);
    if (plan.command)
        co_return co_await doExecutePhotoshopCommand(self, *plan.command);
    // value_or covers a plan that has no summary.
    co_return ComputerUseResult{plan.summary.value_or(ComputerUseTexts::photoshopOnly), std::nullopt, plan.status};
}

QCoro::Task<ComputerUseResult> MacComputerUseService::doExecutePhotoshopCommand(MacComputerUseService self,
                                                                                PhotoshopCommand command)
{
    // Without a bridge, nothing is sent and the result reports notConnected.
    if (!self.m_bridge)
        co_return ComputerUseResult{PhotoshopTexts::notConnected, std::nullopt, OutcomeStatus::notConnected};
    // The range notes are copied before command is moved into the bridge call; read afterwards,
    // they would come from a moved-from object.
    const QStringList notes = command.rangeNotes;
    ComputerUseResult result = co_await self.m_bridge->execute(std::move(command));
    // Say which values were brought into Photoshop's range.
    if (!notes.isEmpty())
        result.summary += u' ' + notes.join(u' ');
    co_return result;
}

QCoro::Task<ComputerUseResult> MacComputerUseService::doExecutePreset(MacComputerUseService self,
                                                                      PhotoshopWorkflowPreset preset)
{
    // The preset runner takes the bridge by reference, so this null check must come first.
    if (!self.m_bridge)
        co_return ComputerUseResult{PhotoshopTexts::notConnected, std::nullopt, OutcomeStatus::notConnected};
    co_return co_await ::executePhotoshopWorkflowPreset(*self.m_bridge, std::move(preset));
}

namespace {
QCoro::Task<bool> frontmostIs(Desktop *desktop, std::optional<QString> identifier, QString displayName)
{
    // Trimmed so that stray blanks around the frontmost name do not spoil the comparisons.
    const QString front = (co_await desktop->frontmostApplicationName()).trimmed();
    // Two unknown identities count as the same, so nothing is waited for
    // where the desktop cannot tell which application is in front.
    if (front.isEmpty())
        co_return !identifier;
    // An identifier must match exactly, ignoring case; otherwise a display name contained in the
    // frontmost name counts, and an empty display name never does.
    if (identifier && front.compare(*identifier, Qt::CaseInsensitive) == 0)
        co_return true;
    co_return !displayName.isEmpty() && front.contains(displayName, Qt::CaseInsensitive);
}
} // namespace

QCoro::Task<ComputerUseResult> MacComputerUseService::doOpenApp(MacComputerUseService self, QString name)
{
    // Quotes the name as requested, since no resolved name exists yet.
    const QString notFound = QStringLiteral("Could not find ") + name + QStringLiteral(".");
    // A missing resolver and an unresolved name give the same failure.
    if (!self.m_resolver)
        co_return failed(notFound);
    const auto app = self.m_resolver->resolve(name);
    if (!app)
        co_return failed(notFound);
    // The resolved application must contain photoshop in its display name or its file path; any
    // other app is refused, even when the request named Photoshop.
    if (!app->displayName.toLower().contains(u"photoshop") && !app->url.toLocalFile().toLower().contains(u"photoshop"))
        co_return refused(ComputerUseTexts::photoshopAppsOnly);

    const QString couldNotOpen = QStringLiteral("Could not open ") + app->displayName + QStringLiteral(": ");
    // Both are read from the resolved URL; the identifier may be absent, which frontmostIs treats
    // as unknown.
    const auto identifier = self.m_resolver->identifier(app->url);
    const auto launch = self.m_resolver->launchCommand(app->url);
    // The launch lookup returns either a command or an error text, and the text becomes the
    // failure reason.
    if (const auto *error = std::get_if<QString>(&launch))
        co_return failed(couldNotOpen + *error);
    // The desktop is checked only after resolution and the launch lookup, so resolver errors are
    // reported first.
    if (!self.m_desktop)
        co_return failed(couldNotOpen + QStringLiteral("no desktop session is available."));
    // Opened only when the program really runs: one that cannot be started,
    // or that ends at once with a failure, is reported as such.
    if (const auto failure = co_await self.m_desktop->launch(std::get<ApplicationLaunchCommand>(launch)))
        co_return failed(couldNotOpen + *failure);

    // Polls every frontmostPoll until the app is frontmost or frontmostTimeout has passed. Elapsed
    // time is tested before each query, so the wait can overrun by one query and one poll. A
    // timeout is not a failure: the result still says Opened.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < self.m_timing.frontmostTimeout.count()) {
        if (co_await frontmostIs(self.m_desktop, identifier, app->displayName))
            break;
        co_await QCoro::sleepFor(self.m_timing.frontmostPoll);
    }
    // The settle delay runs whether the app came to the front or the wait timed out.
    co_await QCoro::sleepFor(self.m_timing.settleDelay);
    // Success carries no artifact and leaves the status at the ComputerUseResult default.
    co_return ComputerUseResult{QStringLiteral("Opened ") + app->displayName + QStringLiteral("."), std::nullopt};
}
