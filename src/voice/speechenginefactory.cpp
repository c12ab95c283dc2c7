/*
 * Builds the speech engine chosen at configure time: Flite when KELVOPS_HAVE_FLITE is set,
 * otherwise Qt's default engine.
 */
#include "speechenginefactory.h"

#if KELVOPS_HAVE_FLITE
#include "flitespeechengine.h"
#endif

std::unique_ptr<SpeechEngine> createSpeechEngine(QObject *parent)
{
#if KELVOPS_HAVE_FLITE
    return std::make_unique<FliteSpeechEngine>(parent);
#else
    return std::make_unique<QtSpeechEngine>(QString(), parent);
#endif
}
