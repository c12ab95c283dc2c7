// One typed or spoken request through every reader of requests: the
// Photoshop command parser with its extractors, the desktop parsers, the
// router that picks between them, and the wire record a parsed command
// becomes. Text that reads as a JSON object also goes through the reader of
// tool-call arguments and the executor's plan for them.
#include "appinteractioncommandparser.h"
#include "applaunchcommandparser.h"
#include "computeruseactionarguments.h"
#include "computerusecommandfallbackparser.h"
#include "fuzzsupport.h"
#include "maccomputeruseservice.h"
#include "musiccommandparser.h"
#include "photoshopcommandparser.h"
#include "photoshopplugincommand.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void encode(const PhotoshopCommand &command)
{
    const PhotoshopPluginCommand wire = PhotoshopPluginCommand::fromPayload(command.pluginPayload());
    // A command the parser made must always be encodable.
    if (!wire.jsonString())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);

    if (const auto command = PhotoshopCommandParser::parse(text))
        encode(*command);
    (void)PhotoshopCommandParser::normalized(text);
    (void)PhotoshopCommandParser::allNumbers(text);
    (void)PhotoshopCommandParser::value(QStringLiteral("brightness"), text);
    (void)PhotoshopCommandParser::quotedText(text);
    (void)PhotoshopCommandParser::commandPart(text);
    (void)PhotoshopCommandParser::trailingText(text, {QStringLiteral(" to "), QStringLiteral(" saying ")});
    (void)PhotoshopCommandParser::dimensions(text);
    (void)PhotoshopCommandParser::textSize(text);
    (void)PhotoshopCommandParser::blendMode(text);
    (void)PhotoshopCommandParser::documentTemplate(text);
    (void)PhotoshopCommandParser::namesPhotoshopOperation(text);

    (void)AppInteractionCommandParser::parse(text);
    (void)AppLaunchCommandParser::parse(text);
    (void)ComputerUseCommandFallbackParser::parse(text);
    (void)MusicCommandParser::parse(text);

    const ComputerUseRoute route = MacComputerUseService::route(text);
    if (route.command)
        encode(*route.command);
    (void)MacComputerUseService::canHandle(text);

    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
    if (json.isObject()) {
        if (const auto arguments = ComputerUseActionArguments::fromJson(json.object())) {
            const ComputerUseActionPlan plan = MacComputerUseService::planAction(*arguments);
            if (plan.command)
                encode(*plan.command);
        }
    }
    return 0;
}
