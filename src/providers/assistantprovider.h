#pragma once

#include "records.h"

#include <QCoro/QCoroTask>

// A text assistant: answers one prompt. Never fails towards its caller; every
// problem comes back as the text of the reply message, and the response's
// status says that it is a failure (failed) rather than an answer (ok).
class AssistantProvider
{
public:
    virtual ~AssistantProvider() = default;
    virtual AssistantProviderKind kind() const = 0;
    virtual QCoro::Task<AssistantResponse> respond(AssistantRequest request) = 0;
};
