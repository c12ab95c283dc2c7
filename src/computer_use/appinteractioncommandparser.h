#pragma once

#include "computerusecommand.h"

#include <optional>

// Web pages, searches, clicking, typing, keys and screen inspection. Pure.
class AppInteractionCommandParser
{
public:
    static std::optional<ComputerUseCommand> parse(const QString &s);

    // The sub-recognisers, public so that tests can pin each rule down.
    static std::optional<QString> closeWebsiteURL(const QString &t);
    static std::optional<QString> webURL(const QString &t);
    static std::optional<QString> webSearchQuery(const QString &t);
    static std::optional<KeyboardKey> keyPress(const QString &t);
    static std::optional<ComputerUseCommand> typedTextIntoField(const QString &t);
    static std::optional<ComputerUseCommand> fillFieldIntent(const QString &t);
    static std::optional<ComputerUseCommand> parseURLActionSequence(const QString &t);
    static std::optional<ComputerUseCommand> parseCompound(const QString &t);

    // Compound prompts nest ("a and b then c"); each level may split at every
    // separator, so a long run of separators would branch without end. Past
    // this depth a side is taken as one command only, which no sensible prompt
    // reaches (each level is one more "and"/"then").
    static constexpr int maxCompoundDepth = 4;

private:
    static std::optional<ComputerUseCommand> parse(const QString &s, int depth);
    static std::optional<ComputerUseCommand> parseCompound(const QString &t, int depth);
    static std::optional<ComputerUseCommand> postURLAction(const QString &t);
    static std::optional<ComputerUseCommand> focusCommand(const QString &t, const QString &l);
    static std::optional<ComputerUseCommand> clickCommand(const QString &t, const QString &l);
    static std::optional<ComputerUseCommand> typeCommand(const QString &t, const QString &l);
};
