/*
 * Applies a route: shows its section, or moves a non-empty prompt into the chat composer and flips
 * the focus flag.
 */
#include "intentroutes.h"

#include "appmodel.h"

void applyIntentRoute(AppModel &model, const IntentRoute &route)
{
    model.setSelectedSection(route.destination);
    if (route.prefilledPrompt && !route.prefilledPrompt->isEmpty()) {
        model.setPromptText(*route.prefilledPrompt);
        model.setSelectedSection(SidebarSection::chat);
        // The flag is flipped rather than set to true, so every route counts as a change, even
        // when the flag was already set.
        model.setShouldFocusPrompt(!model.shouldFocusPrompt());
    }
}
