#pragma once

#include "computerusecommand.h"

#include <optional>

// Last-chance recogniser: "open <site> and click <target>" and anchored searches. Pure.
class ComputerUseCommandFallbackParser
{
public:
    static std::optional<ComputerUseCommand> parse(const QString &s);
    static std::optional<ComputerUseCommand> urlClickSequence(const QString &t);
};
