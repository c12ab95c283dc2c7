/*
 * Both sub-commands ignore their arguments, print a not-available notice to standard error and
 * return 2.
 */
#include "computerusecommandline.h"

#include <cstdio>

int runDoCommand(const QStringList &)
{
    std::fputs("kelvops do: not available in this build\n", stderr);
    return 2;
}

int runExplainCommand(const QStringList &)
{
    std::fputs("kelvops explain: not available in this build\n", stderr);
    return 2;
}
