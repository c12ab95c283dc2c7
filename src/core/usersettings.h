#pragma once

#include "records.h"

#include <QSettings>
#include <QString>

// The user preferences, with their defaults, in the platform settings store.
// Each instance opens the store afresh, so there is no shared mutable state.
class UserSettings
{
public:
    static constexpr const char *startInQuietModeKey = "startInQuietMode";
    static constexpr const char *readResponsesAloudKey = "readResponsesAloud";
    static constexpr const char *allowComputerControlKey = "allowComputerControl";
    static constexpr const char *preferredAssistantProviderKey = "preferredAssistantProvider";
    // Per-installation secret the plug-in must present to the bridge.
    static constexpr const char *bridgeSecretKey = "bridgeSecret";

    bool startInQuietMode() const;
    void setStartInQuietMode(bool on);
    bool readResponsesAloud() const;
    void setReadResponsesAloud(bool on);
    bool allowComputerControl() const;
    void setAllowComputerControl(bool on);
    QString preferredAssistantProvider() const;
    void setPreferredAssistantProvider(const QString &raw);

    // Generated on first use and kept; never logged. A stored value that is
    // not in the generated form is replaced (and a warning says so once); when
    // the settings cannot be written, a warning says once that the secret
    // will change at every start.
    QString bridgeSecret();
    // 48 lower-case hexadecimal digits: the form newBridgeSecret() makes.
    static bool isWellFormedBridgeSecret(const QString &secret);
    static QString newBridgeSecret();

private:
    mutable QSettings m_settings{QStringLiteral("KelvoPS"), QStringLiteral("KelvoPS")};
};
