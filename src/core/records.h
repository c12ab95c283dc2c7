#pragma once

#include "enumtraits.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

enum class ArtifactKind { markdown, note, diagram, image, record, progress, search, presentation };
KELVOPS_ENUM_INFO(ArtifactKind,
                  {ArtifactKind::markdown, "markdown"}, {ArtifactKind::note, "note"},
                  {ArtifactKind::diagram, "diagram"}, {ArtifactKind::image, "image"},
                  {ArtifactKind::record, "record"}, {ArtifactKind::progress, "progress"},
                  {ArtifactKind::search, "search"}, {ArtifactKind::presentation, "presentation"})

enum class ArtifactStatus { ready, running, needsReview };
KELVOPS_ENUM_INFO(ArtifactStatus,
                  {ArtifactStatus::ready, "ready"}, {ArtifactStatus::running, "running"},
                  {ArtifactStatus::needsReview, "needs review"})

enum class ConversationRole { system, user, assistant };
KELVOPS_ENUM_INFO(ConversationRole,
                  {ConversationRole::system, "system"}, {ConversationRole::user, "user"},
                  {ConversationRole::assistant, "assistant"})

enum class InputMode { quiet, voice };
KELVOPS_ENUM_INFO(InputMode, {InputMode::quiet, "quiet"}, {InputMode::voice, "voice"})

enum class SidebarSection { chat, search };
KELVOPS_ENUM_INFO(SidebarSection, {SidebarSection::chat, "chat"}, {SidebarSection::search, "search"})

enum class AssistantProviderKind { openAI, appleFoundationModels };
KELVOPS_ENUM_INFO(AssistantProviderKind,
                  {AssistantProviderKind::openAI, "openAI"},
                  {AssistantProviderKind::appleFoundationModels, "appleFoundationModels"})

// How a request really ended. Set where the outcome is known (the plug-in's
// reply status, a time-out, a send failure, a safeguard, a refusal, a
// provider error) and carried from there; never re-guessed from the words of
// a summary. Exit codes and the interface read it.
enum class OutcomeStatus { ok, failed, refused, notConnected };
KELVOPS_ENUM_INFO(OutcomeStatus,
                  {OutcomeStatus::ok, "ok"}, {OutcomeStatus::failed, "failed"},
                  {OutcomeStatus::refused, "refused"}, {OutcomeStatus::notConnected, "notConnected"})

struct Artifact {
    QUuid id = QUuid::createUuid();
    ArtifactKind kind = ArtifactKind::markdown;
    QString title;
    ArtifactStatus status = ArtifactStatus::ready;
    QDateTime createdAt = QDateTime::currentDateTime();
    QString body;
    std::optional<QString> imagePath;

    bool operator==(const Artifact &) const = default;
};

struct ConversationMessage {
    QUuid id = QUuid::createUuid();
    ConversationRole role = ConversationRole::user;
    std::optional<InputMode> mode;
    QString content;
    QDateTime createdAt = QDateTime::currentDateTime();

    bool operator==(const ConversationMessage &) const = default;
};

struct Project {
    QUuid id = QUuid::createUuid();
    QString title;
    QDateTime createdAt = QDateTime::currentDateTime();

    bool operator==(const Project &) const = default;
};

struct ImportedImageAsset {
    QUuid id = QUuid::createUuid();
    QUrl url;
    QString displayName;

    bool operator==(const ImportedImageAsset &) const = default;
};

struct AssistantAction {
    QString type;
    std::optional<QString> scriptCode;
    std::optional<QString> slider;
    std::optional<double> value;
    std::optional<bool> relative;
    std::optional<QString> text;

    bool operator==(const AssistantAction &) const = default;
};

struct AssistantResponse {
    ConversationMessage message;
    QList<Artifact> artifacts;
    std::optional<AssistantAction> action;
    QList<AssistantAction> actions;
    // failed when the provider could not answer (HTTP, network, time-out,
    // unreadable reply); the message then says why.
    OutcomeStatus status = OutcomeStatus::ok;

    bool succeeded() const { return status == OutcomeStatus::ok; }

    bool operator==(const AssistantResponse &) const = default;
};

// What the model hands to a text provider for one prompt.
struct AssistantRequest {
    QString prompt;
    InputMode mode = InputMode::quiet;
    QList<ConversationMessage> conversation;
    QList<Artifact> artifacts;

    bool operator==(const AssistantRequest &) const = default;
};

// The single result of every executed command, whatever its origin.
struct ComputerUseResult {
    QString summary;
    std::optional<Artifact> artifact;
    OutcomeStatus status = OutcomeStatus::ok;

    bool succeeded() const { return status == OutcomeStatus::ok; }
    bool operator==(const ComputerUseResult &) const = default;
};

// The one rule for when a batch of actions (a preset's steps, the text
// assistant's action list) stops: the summary, lower-cased, holds "failed",
// "error", "not found" or "not connected". Only that: whether a request
// succeeded is its status, never these words.
bool isBatchStopSummary(const QString &summary);

// The live voice session's state, mirrored by the application model.
enum class RealtimeVoiceState { idle, connecting, recording, speaking, failed };
KELVOPS_ENUM_INFO(RealtimeVoiceState,
                  {RealtimeVoiceState::idle, "idle"}, {RealtimeVoiceState::connecting, "connecting"},
                  {RealtimeVoiceState::recording, "recording"}, {RealtimeVoiceState::speaking, "speaking"},
                  {RealtimeVoiceState::failed, "failed"})
inline bool isRestingVoiceState(RealtimeVoiceState s)
{
    return s == RealtimeVoiceState::idle || s == RealtimeVoiceState::failed;
}

// Hashing by all fields, for use in QSet/QHash.
size_t qHash(const Artifact &a, size_t seed = 0);
size_t qHash(const ConversationMessage &m, size_t seed = 0);
size_t qHash(const Project &p, size_t seed = 0);
size_t qHash(const ImportedImageAsset &i, size_t seed = 0);
