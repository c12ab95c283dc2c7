#pragma once

#include "enumtraits.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// Desktop commands recognised in prompts. Only opening Photoshop is ever
// carried out; the rest exist so that such prompts are recognised (and
// answered with a refusal) instead of being sent to the text assistant.

enum class MusicScopeCase { playlist, library, playlists };
KELVOPS_ENUM_INFO(MusicScopeCase,
                  {MusicScopeCase::playlist, "playlist"}, {MusicScopeCase::library, "library"},
                  {MusicScopeCase::playlists, "playlists"})

struct MusicScope {
    MusicScopeCase kind = MusicScopeCase::library;
    QString name; // playlist(named:) only

    static MusicScope playlist(const QString &name) { return {MusicScopeCase::playlist, name}; }
    static MusicScope library() { return {MusicScopeCase::library, {}}; }
    static MusicScope playlists() { return {MusicScopeCase::playlists, {}}; }

    bool operator==(const MusicScope &) const = default;
};

enum class MusicCommandCase { play, open, pause, resume };
KELVOPS_ENUM_INFO(MusicCommandCase,
                  {MusicCommandCase::play, "play"}, {MusicCommandCase::open, "open"},
                  {MusicCommandCase::pause, "pause"}, {MusicCommandCase::resume, "resume"})

struct MusicCommand {
    MusicCommandCase kind = MusicCommandCase::open;
    QString query;    // play only
    MusicScope scope; // play only

    static MusicCommand play(const QString &query, const MusicScope &scope) { return {MusicCommandCase::play, query, scope}; }
    static MusicCommand open() { return {MusicCommandCase::open, {}, {}}; }
    static MusicCommand pause() { return {MusicCommandCase::pause, {}, {}}; }
    static MusicCommand resume() { return {MusicCommandCase::resume, {}, {}}; }

    QJsonObject toJson() const;
    bool operator==(const MusicCommand &) const = default;
};

// Modifier flags carry the macOS event-flag bit values, so a key can be
// posted unchanged where the platform takes those flags.
enum KeyboardModifier : quint64 {
    KeyboardModifierCommand = 0x100000,
    KeyboardModifierShift = 0x20000,
    KeyboardModifierOption = 0x80000,
    KeyboardModifierControl = 0x40000,
};

struct KeyboardKey {
    QString displayName;           // e.g. "Command+Shift+4"
    std::optional<quint16> keyCode; // virtual key code; absent for names not in the table
    quint64 modifiers = 0;          // KeyboardModifier bits

    static std::optional<KeyboardKey> parse(const QString &s);
    // The virtual key code of a key name ("return", "a", "f5", "left arrow"), if known.
    static std::optional<quint16> keyCodeForName(const QString &name);

    QJsonObject toJson() const;
    bool operator==(const KeyboardKey &) const = default;
};

enum class ComputerUseCommandCase {
    music, openApp, openURL, closeWebsite, searchWeb, typeText, typeTextIntoField, focusField,
    clickElement, pressKey, sequence, closeActiveTab, createPagesDocument, inspectUI
};
KELVOPS_ENUM_INFO(ComputerUseCommandCase,
                  {ComputerUseCommandCase::music, "music"}, {ComputerUseCommandCase::openApp, "openApp"},
                  {ComputerUseCommandCase::openURL, "openURL"}, {ComputerUseCommandCase::closeWebsite, "closeWebsite"},
                  {ComputerUseCommandCase::searchWeb, "searchWeb"}, {ComputerUseCommandCase::typeText, "typeText"},
                  {ComputerUseCommandCase::typeTextIntoField, "typeTextIntoField"},
                  {ComputerUseCommandCase::focusField, "focusField"},
                  {ComputerUseCommandCase::clickElement, "clickElement"},
                  {ComputerUseCommandCase::pressKey, "pressKey"}, {ComputerUseCommandCase::sequence, "sequence"},
                  {ComputerUseCommandCase::closeActiveTab, "closeActiveTab"},
                  {ComputerUseCommandCase::createPagesDocument, "createPagesDocument"},
                  {ComputerUseCommandCase::inspectUI, "inspectUI"})

// `kind` selects the case; only that case's fields are meaningful, the others
// keep their defaults so that equality by all fields is equality of commands.
struct ComputerUseCommand {
    ComputerUseCommandCase kind = ComputerUseCommandCase::inspectUI;
    std::optional<MusicCommand> music;       // music
    QString text;                            // openApp name, openURL/closeWebsite address, searchWeb query,
                                             // typeText/typeTextIntoField text, focusField/clickElement name
    QString field;                           // typeTextIntoField
    std::optional<KeyboardKey> key;          // pressKey
    std::vector<ComputerUseCommand> steps;   // sequence

    static ComputerUseCommand fromMusic(const MusicCommand &m);
    static ComputerUseCommand openApp(const QString &name) { return make(ComputerUseCommandCase::openApp, name); }
    static ComputerUseCommand openURL(const QString &address) { return make(ComputerUseCommandCase::openURL, address); }
    static ComputerUseCommand closeWebsite(const QString &address) { return make(ComputerUseCommandCase::closeWebsite, address); }
    static ComputerUseCommand searchWeb(const QString &query) { return make(ComputerUseCommandCase::searchWeb, query); }
    static ComputerUseCommand typeText(const QString &text) { return make(ComputerUseCommandCase::typeText, text); }
    static ComputerUseCommand typeTextIntoField(const QString &text, const QString &field);
    static ComputerUseCommand focusField(const QString &name) { return make(ComputerUseCommandCase::focusField, name); }
    static ComputerUseCommand clickElement(const QString &name) { return make(ComputerUseCommandCase::clickElement, name); }
    static ComputerUseCommand pressKey(const KeyboardKey &key);
    static ComputerUseCommand sequence(std::vector<ComputerUseCommand> steps);
    static ComputerUseCommand closeActiveTab() { return make(ComputerUseCommandCase::closeActiveTab); }
    static ComputerUseCommand createPagesDocument() { return make(ComputerUseCommandCase::createPagesDocument); }
    static ComputerUseCommand inspectUI() { return make(ComputerUseCommandCase::inspectUI); }

    // {"case": ..., and the case's payload}, for `kelvops explain` and test messages.
    QJsonObject toJson() const;
    bool operator==(const ComputerUseCommand &) const = default;

private:
    static ComputerUseCommand make(ComputerUseCommandCase kind, const QString &text = {});
};
