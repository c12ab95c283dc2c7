#include "providercommandline.h"

#include <cstdio>

int runAskCommand(const QStringList &)
{
    std::fputs("kelvops ask: not available in this build\n", stderr);
    return 2;
}

int runSearchCommand(const QStringList &)
{
    std::fputs("kelvops search: not available in this build\n", stderr);
    return 2;
}
