#pragma once

#include "records.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// The user preferences, with their defaults, in the platform settings store.
// Each instance opens the store afresh, so there is no shared mutable state.
//
// Before the store is opened, its file is looked at: a file that cannot be
// read (a symbolic-link loop, no permission), that is not a regular file (a
// FIFO would block the read for ever) or that is not a settings file (binary
// data, stray text, more than 1 MB) is renamed aside with a ".broken-<time>"
// suffix, so nothing the user had is overwritten, and the defaults are used;
// a folder in its place is left alone and the defaults are used without being
// kept. A warning says what was wrong, once per file.
class UserSettings
{
public:
    UserSettings();
    ~UserSettings();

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

    // What was wrong with the settings file when this instance opened it, as
    // the warning said it; nothing when it was fine (or absent).
    std::optional<QString> storeProblem() const { return m_storeProblem; }

private:
    std::unique_ptr<QSettings> m_settings;
    std::optional<QString> m_storeProblem;
};
