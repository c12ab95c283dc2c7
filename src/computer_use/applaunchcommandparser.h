#pragma once

#include <QString>

#include <optional>

// "open/launch/start <application>": the application name as typed. Pure.
class AppLaunchCommandParser
{
public:
    static std::optional<QString> parse(const QString &s);
};
