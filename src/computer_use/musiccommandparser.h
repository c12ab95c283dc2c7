#pragma once

#include "computerusecommand.h"

#include <optional>

// Play, pause, resume or open music. Pure.
class MusicCommandParser
{
public:
    static std::optional<MusicCommand> parse(const QString &s);
    static MusicScope scope(const QString &s);
    static QString cleanQuery(const QString &query, const MusicScope &scope);
};
