#include "usersettings.h"

#include <QFile>
#include <QRandomGenerator>

bool UserSettings::startInQuietMode() const
{
    return m_settings.value(startInQuietModeKey, true).toBool();
}
void UserSettings::setStartInQuietMode(bool on)
{
    m_settings.setValue(startInQuietModeKey, on);
}
bool UserSettings::readResponsesAloud() const
{
    return m_settings.value(readResponsesAloudKey, false).toBool();
}
void UserSettings::setReadResponsesAloud(bool on)
{
    m_settings.setValue(readResponsesAloudKey, on);
}
bool UserSettings::allowComputerControl() const
{
    return m_settings.value(allowComputerControlKey, false).toBool();
}
void UserSettings::setAllowComputerControl(bool on)
{
    m_settings.setValue(allowComputerControlKey, on);
}
QString UserSettings::preferredAssistantProvider() const
{
    return m_settings.value(preferredAssistantProviderKey, QStringLiteral("openAI")).toString();
}
void UserSettings::setPreferredAssistantProvider(const QString &raw)
{
    m_settings.setValue(preferredAssistantProviderKey, raw);
}

QString UserSettings::bridgeSecret()
{
    QString secret = m_settings.value(bridgeSecretKey).toString();
    if (secret.size() >= 32)
        return secret;
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    secret = QString::fromLatin1(bytes.toHex());
    m_settings.setValue(bridgeSecretKey, secret);
    m_settings.sync();
    // The secret lets a local program drive Photoshop: keep it from other users.
    QFile::setPermissions(m_settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return secret;
}
