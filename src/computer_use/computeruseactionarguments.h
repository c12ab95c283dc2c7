#pragma once

#include "records.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// The arguments of one structured action: a call of the realtime tool
// computer_use or one entry of the text assistant's action list. Only
// action, appName, targetName, text, slider and value are used; the rest are
// accepted and have no effect.
struct ComputerUseActionArguments {
    QString action;
    std::optional<QString> appName;
    std::optional<QString> url;
    std::optional<QString> targetName;
    std::optional<QString> text;
    std::optional<QString> key;
    std::optional<QString> query;
    std::optional<QString> prompt;
    std::optional<QString> aspectRatio;
    std::optional<QString> scriptCode;
    std::optional<QString> slider;
    std::optional<double> value;
    std::optional<bool> relative;

    // The one reader of an action written as JSON: the realtime tool call's
    // arguments ("action", "app_name", "target_name", "text", "value", ...)
    // and an entry of the text assistant's action list, which names the
    // action in "type" instead. Every path that runs actions reads them here,
    // so a value cannot mean one thing spoken and another typed.
    //
    // Typed and strict: a member of the wrong type counts as absent (a number
    // is no text, the string "true" is no boolean, null is nothing). The one
    // exception is "value", which may also come as text holding a number
    // (see computerUseNumber): models quote numbers now and then, and a
    // quoted opacity read as no value would quietly become the default 100.
    //
    // No value when the action's name is not a string.
    static std::optional<ComputerUseActionArguments> fromJson(const QJsonObject &object,
                                                              QLatin1StringView actionMember = QLatin1StringView("action"));
    static ComputerUseActionArguments fromAssistantAction(const AssistantAction &action);
    // The members the assistant's action list carries.
    AssistantAction toAssistantAction() const;

    bool operator==(const ComputerUseActionArguments &) const = default;
};

// A number written as text: one decimal number in the C locale after
// trimming ("50", " 12.5 ", "-3", "+7", ".5", "1e2"), optionally followed by
// a percent sign ("50%", "50 %"). The sign is dropped because every value
// the tool takes as a percentage (opacity, scale, saturation) is already
// counted in percent: "50%" of opacity is 50. Empty text, words, units
// ("50px"), two numbers, decimal commas, thousands separators, hexadecimal,
// and anything that is not finite ("nan", "inf", "1e999") are no number.
std::optional<double> computerUseNumber(const QString &text);
