/*
 * Reads one structured action from JSON into ComputerUseActionArguments and converts it to and
 * from AssistantAction. The file-local helpers each read one member strictly by its JSON type, and
 * computerUseNumber is the single gate for numbers written as text, which numberMember uses for
 * "value".
 */
#include "computeruseactionarguments.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<QString> textMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A JSON number is taken only when finite; a string goes through computerUseNumber, so "value":
// "50%" reads as 50, while "value": true or null reads as absent.
std::optional<double> numberMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (v.isDouble())
        return std::isfinite(v.toDouble()) ? std::optional<double>(v.toDouble()) : std::nullopt;
    if (v.isString())
        return computerUseNumber(v.toString());
    return std::nullopt;
}

std::optional<bool> boolMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

} // namespace

std::optional<double> computerUseNumber(const QString &text)
{
    // QString::toDouble alone would also take "inf", "nan" and surrounding
    // blanks inside a percentage; the pattern says exactly what is a number.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)\s*%?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = match.captured(1).toDouble(&ok);
    // Text like "1e999" passes the pattern but does not convert to a finite value, so it is
    // rejected here.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<ComputerUseActionArguments> ComputerUseActionArguments::fromJson(const QJsonObject &o,
                                                                               QLatin1StringView actionMember)
{
    // Without an action name nothing is built, even if every other member is present.
    const std::optional<QString> action = textMember(o, actionMember);
    if (!action)
        return std::nullopt;
    ComputerUseActionArguments a;
    a.action = *action;
    a.appName = textMember(o, QLatin1StringView("app_name"));
    a.url = textMember(o, QLatin1StringView("url"));
    a.targetName = textMember(o, QLatin1StringView("target_name"));
    a.text = textMember(o, QLatin1StringView("text"));
    a.key = textMember(o, QLatin1StringView("key"));
    a.query = textMember(o, QLatin1StringView("query"));
    a.prompt = textMember(o, QLatin1StringView("prompt"));
    a.aspectRatio = textMember(o, QLatin1StringView("aspect_ratio"));
    a.scriptCode = textMember(o, QLatin1StringView("script_code"));
    a.slider = textMember(o, QLatin1StringView("slider"));
    a.value = numberMember(o, QLatin1StringView("value"));
    a.relative = boolMember(o, QLatin1StringView("relative"));
    return a;
}

ComputerUseActionArguments ComputerUseActionArguments::fromAssistantAction(const AssistantAction &action)
{
    // Only the six members AssistantAction carries are copied, both here and back, so a round trip
    // through AssistantAction leaves appName, url, targetName, key, query, prompt and aspectRatio
    // absent.
    ComputerUseActionArguments a;
    a.action = action.type;
    a.scriptCode = action.scriptCode;
    a.slider = action.slider;
    a.value = action.value;
    a.relative = action.relative;
    a.text = action.text;
    return a;
}

AssistantAction ComputerUseActionArguments::toAssistantAction() const
{
    AssistantAction a;
    a.type = action;
    a.scriptCode = scriptCode;
    a.slider = slider;
    a.value = value;
    a.relative = relative;
    a.text = text;
    return a;
}
