/*
 * One table of JSON member cases for how an action's arguments are read, with the arguments each
 * case must yield. Each row holds the JSON members apart from the action's name, and the action's
 * name sits in the expected arguments. json() puts the two together under whichever member name a
 * path uses. toolArgumentCases() builds the rows from compact literals, describe() prints
 * arguments for failure messages, and addToolArgumentRows() turns the table into QTest data rows
 * under the column "toolCase".
 */
#pragma once

#include "computeruseactionarguments.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QTest>

#include <functional>

// How an action's JSON members are read, as one table shared by every path
// that runs actions: the reader itself (the executor's tests), a tool call of
// the realtime session and the text assistant's action list. Each path runs
// the same rows, so they cannot drift apart again.
struct ToolArgumentCase {
    QByteArray name;
    QJsonObject members;                 // everything but the action's name
    ComputerUseActionArguments expected; // expected.action is the action's name

    // The JSON as a path receives it, the action's name under actionMember
    // ("action" in a tool call, "type" in the assistant's list).
    QJsonObject json(const QString &actionMember = QStringLiteral("action")) const
    {
        // Any member already named actionMember in members is overwritten by the action's name.
        QJsonObject o = members;
        o.insert(actionMember, expected.action);
        return o;
    }
    QString jsonText(const QString &actionMember = QStringLiteral("action")) const
    {
        return QString::fromUtf8(QJsonDocument(json(actionMember)).toJson(QJsonDocument::Compact));
    }
};
// Registers the type so that QTest can carry it in a data column.
Q_DECLARE_METATYPE(ToolArgumentCase)

// Every member that is set, for readable failures.
inline QString describe(const ComputerUseActionArguments &a)
{
    // The action always comes first, followed by only the members that are set, in a fixed order,
    // so two descriptions can be compared as text.
    QStringList parts{QStringLiteral("action=") + a.action};
    const auto add = [&parts](const char *name, const std::optional<QString> &v) {
        if (v)
            parts << QString::fromLatin1(name) + QStringLiteral("=\"") + *v + QLatin1Char('"');
    };
    add("app_name", a.appName);
    add("url", a.url);
    add("target_name", a.targetName);
    add("text", a.text);
    add("key", a.key);
    add("query", a.query);
    add("prompt", a.prompt);
    add("aspect_ratio", a.aspectRatio);
    add("script_code", a.scriptCode);
    add("slider", a.slider);
    // 17 significant digits print a double exactly enough to tell apart values that differ only in
    // their last bits; for example, 1e300 prints as 1e+300.
    if (a.value)
        parts << QStringLiteral("value=") + QString::number(*a.value, 'g', 17);
    if (a.relative)
        parts << QStringLiteral("relative=") + (*a.relative ? QStringLiteral("true") : QStringLiteral("false"));
    return parts.join(QStringLiteral(", "));
}

inline QList<ToolArgumentCase> toolArgumentCases()
{
    using A = ComputerUseActionArguments;
    QList<ToolArgumentCase> rows;
    // members: JSON with apostrophes for quotes, to keep the table readable.
    const auto row = [&rows](const char *name, const char *action, const char *members,
                             const std::function<void(A &)> &fill = {}) {
        // Every apostrophe becomes a double quote, so a member's text in this table can never
        // contain an apostrophe of its own.
        QByteArray raw(members);
        raw.replace('\'', '"');
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
        // A malformed row ends the whole test run at once, rather than turning into a case that
        // expects nothing.
        if (!doc.isObject())
            qFatal("tool argument case \"%s\": the members are no JSON object: %s", name,
                   qPrintable(error.errorString()));
        ToolArgumentCase c;
        c.name = name;
        c.members = doc.object();
        c.expected.action = QString::fromLatin1(action);
        // A row without fill expects only the action's name: each of its members must be rejected.
        if (fill)
            fill(c.expected);
        rows << c;
    };
    // Builds a fill that sets only value; for example, value(50) expects value = 50 and nothing
    // else.
    const auto value = [](double v) { return [v](A &a) { a.value = v; }; };

    // The value: a JSON number, or text holding one.
    row("value, integer", "ps_adjust_layer", "{'value':50}", value(50));
    row("value, fraction", "ps_adjust_layer", "{'value':50.5}", value(50.5));
    row("value, negative", "ps_brightness_contrast", "{'value':-12}", value(-12));
    // 1e300 is still a finite double; the overflowing case is the string '1e999' further down,
    // which expects no value.
    row("value, very large", "ps_gaussian_blur", "{'value':1e300}", value(1e300));
    row("value, numeric string", "ps_adjust_layer", "{'value':'50'}", value(50));
    row("value, string with blanks", "ps_adjust_layer", "{'value':' 12.5 '}", value(12.5));
    row("value, string with minus", "ps_brightness_contrast", "{'value':'-3'}", value(-3));
    row("value, string with plus", "ps_adjust_layer", "{'value':'+7'}", value(7));
    row("value, string with leading point", "ps_exposure", "{'value':'.5'}", value(0.5));
    row("value, string with exponent", "ps_scale", "{'value':'1e2'}", value(100));
    // A trailing percent sign, with or without a blank before it, is dropped and the number kept;
    // the rows after the empty ones cover a sign alone, a doubled sign or a leading sign, and each
    // of those expects no value.
    row("value, percent", "ps_adjust_layer", "{'value':'50%'}", value(50));
    row("value, percent after a blank", "ps_scale", "{'value':'150 %'}", value(150));
    // From here to the object row, each case expects no value: the text is empty, is not one plain
    // number, or is a JSON type other than number or string.
    row("value, empty string", "ps_adjust_layer", "{'value':''}");
    row("value, blank string", "ps_adjust_layer", "{'value':'   '}");
    row("value, percent sign alone", "ps_adjust_layer", "{'value':'%'}");
    row("value, two percent signs", "ps_adjust_layer", "{'value':'50%%'}");
    row("value, percent sign first", "ps_adjust_layer", "{'value':'%50'}");
    row("value, word", "ps_adjust_layer", "{'value':'fifty'}");
    row("value, number with a unit", "ps_gaussian_blur", "{'value':'12px'}");
    row("value, two numbers", "ps_adjust_layer", "{'value':'10 20'}");
    row("value, decimal comma", "ps_adjust_layer", "{'value':'12,5'}");
    row("value, thousands separator", "ps_resize_image", "{'value':'1,000'}");
    row("value, hexadecimal", "ps_adjust_layer", "{'value':'0x10'}");
    row("value, nan", "ps_adjust_layer", "{'value':'nan'}");
    row("value, infinity", "ps_adjust_layer", "{'value':'-Infinity'}");
    row("value, overflowing string", "ps_adjust_layer", "{'value':'1e999'}");
    row("value, boolean", "ps_adjust_layer", "{'value':true}");
    row("value, null", "ps_adjust_layer", "{'value':null}");
    row("value, array", "ps_adjust_layer", "{'value':[50]}");
    row("value, object", "ps_adjust_layer", "{'value':{'v':50}}");
    // One unreadable member does not discard the others: the text is still expected.
    row("value unreadable, text still read", "ps_adjust_layer", "{'value':'abc','text':'35'}",
        [](A &a) { a.text = QStringLiteral("35"); });

    // Text members: strings only.
    row("text", "ps_rename_layer", "{'text':'Sky'}", [](A &a) { a.text = QStringLiteral("Sky"); });
    // An empty string still counts as set; expected.text is a present but empty value, unlike the
    // rows where text is absent.
    row("text, empty", "ps_rename_layer", "{'text':'','target_name':'Retouch'}", [](A &a) {
        a.text = QString();
        a.targetName = QStringLiteral("Retouch");
    });
    // A non-string text member is rejected; it is not converted to text.
    row("text, number", "ps_rename_layer", "{'text':42}");
    row("text, boolean", "ps_rename_layer", "{'text':true}");
    row("text, null", "ps_rename_layer", "{'text':null}");
    row("text, array", "ps_rename_layer", "{'text':['Sky']}");
    row("target name", "ps_create_layer", "{'target_name':'Glow'}", [](A &a) { a.targetName = QStringLiteral("Glow"); });
    row("target name, number", "ps_create_layer", "{'target_name':7}");
    row("slider", "ps_set_blend_mode", "{'slider':'Soft Light'}", [](A &a) { a.slider = QStringLiteral("Soft Light"); });
    row("slider, number", "ps_set_blend_mode", "{'slider':0.5}");
    row("script code", "run_python_script", "{'script_code':'print(1)'}",
        [](A &a) { a.scriptCode = QStringLiteral("print(1)"); });
    row("script code, number", "run_python_script", "{'script_code':5}");
    // One row covers the remaining six text members at once, so a member left out of the reader
    // shows up in describe() as missing.
    row("every other text member", "open_app",
        "{'app_name':'Safari','url':'https://example.com','key':'enter','query':'q','prompt':'p','aspect_ratio':'1:1'}",
        [](A &a) {
            a.appName = QStringLiteral("Safari");
            a.url = QStringLiteral("https://example.com");
            a.key = QStringLiteral("enter");
            a.query = QStringLiteral("q");
            a.prompt = QStringLiteral("p");
            a.aspectRatio = QStringLiteral("1:1");
        });

    // relative: a JSON boolean only.
    row("relative", "ps_adjust_layer", "{'relative':true,'value':10}", [](A &a) {
        a.relative = true;
        a.value = 10;
    });
    row("relative false", "ps_adjust_layer", "{'relative':false}", [](A &a) { a.relative = false; });
    // Only JSON true or false count; the string 'true' and the number 1 both expect relative to be
    // unset.
    row("relative, string", "ps_adjust_layer", "{'relative':'true'}");
    row("relative, number", "ps_adjust_layer", "{'relative':1}");

    // The action's name is kept as written; the executor trims and lowers it.
    row("action with blanks and capitals", "  PS_ADJUST_LAYER ", "{'value':7}", value(7));
    // An empty members object expects only the action's name.
    row("no other member", "ps_undo", "{}");
    return rows;
}

// The column "toolCase" with one row per case.
inline void addToolArgumentRows()
{
    // Each row's name becomes its QTest data tag, so every name in the table must be unique.
    QTest::addColumn<ToolArgumentCase>("toolCase");
    for (const ToolArgumentCase &c : toolArgumentCases())
        QTest::newRow(c.name.constData()) << c;
}
