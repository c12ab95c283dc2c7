#include "wakeworddecoder.h"

#include "voicelog.h"
#include "wakewordgrammar.h"
#include "wakewordrecognizer.h"
#include "wakewordvoiceservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <err.h>

namespace {

// The decoder's own chatter goes nowhere; our log says what matters.
void silenceDecoderLog()
{
    static const bool done = [] {
        err_set_logfp(nullptr);
        return true;
    }();
    Q_UNUSED(done);
}

// Decoder settings for experiments (KELVOPS_WAKE_DECODER_ARGS="-lw 10"); the
// defaults are what the benchmark settled on.
QList<QByteArray> extraDecoderArguments()
{
    QList<QByteArray> out;
    for (const QByteArray &a : qgetenv("KELVOPS_WAKE_DECODER_ARGS").split(' ')) {
        if (!a.isEmpty())
            out.append(a);
    }
    return out;
}

// What the decoder reads besides the acoustic model: the pronunciations of
// the grammar's words, the wake grammar and the command language model. They
// depend only on the installed dictionary and the parsers' tables, and take
// longer to make than the decoders take to load, so each process makes them
// once per dictionary (a listener is made again after a lost microphone, and
// the tests make one per file).
struct GrammarTexts {
    QString dictionary, wakeGrammar, commandModel;
    QStringList missing;
};

std::optional<GrammarTexts> grammarTexts(const QString &cmudict, QString *error)
{
    static QMutex mutex;
    static QHash<QString, GrammarTexts> made;
    QMutexLocker lock(&mutex);
    if (const auto it = made.constFind(cmudict); it != made.constEnd())
        return *it;
    QFile dictFile(cmudict);
    if (!dictFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(cmudict, dictFile.errorString());
        return std::nullopt;
    }
    GrammarTexts texts;
    texts.dictionary = WakeWordGrammar::dictionaryText(QString::fromUtf8(dictFile.readAll()), &texts.missing);
    QStringList known = WakeWordGrammar::words();
    for (const QString &m : std::as_const(texts.missing))
        known.removeAll(m);
    texts.wakeGrammar = WakeWordGrammar::jsgf(known);
    texts.commandModel = WakeWordGrammar::commandLanguageModel(known);
    made.insert(cmudict, texts);
    return texts;
}

} // namespace

WakeWordDecoder::~WakeWordDecoder()
{
    if (m_ps) {
        if (m_inUtterance)
            ps_end_utt(m_ps);
        ps_free(m_ps);
    }
    if (m_commandPs)
        ps_free(m_commandPs);
}

QString WakeWordDecoder::defaultModelDir()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

std::unique_ptr<WakeWordDecoder> WakeWordDecoder::create(const Options &options, QString *error)
{
    const QDir dir(options.modelDir);
    const QString hmm = dir.filePath(QStringLiteral("en-us"));
    const QString cmudict = dir.filePath(QStringLiteral("cmudict-en-us.dict"));
    for (const QString &needed : {hmm + QStringLiteral("/mdef"), hmm + QStringLiteral("/means"),
                                  hmm + QStringLiteral("/feat.params"), cmudict}) {
        if (!QFileInfo(needed).isReadable()) {
            *error = QStringLiteral("acoustic model file %1 is missing or unreadable").arg(needed);
            return nullptr;
        }
    }
    const std::optional<GrammarTexts> texts = grammarTexts(cmudict, error);
    if (!texts)
        return nullptr;
    if (!texts->missing.isEmpty())
        qCDebug(lcVoice) << "wake grammar: no pronunciation for" << texts->missing;

    // The decoder reads its dictionary and grammar from files.
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        *error = QStringLiteral("cannot create a temporary folder: %1").arg(tmp.errorString());
        return nullptr;
    }
    const QString dictPath = tmp.filePath(QStringLiteral("wake.dict"));
    const QString grammarPath = tmp.filePath(QStringLiteral("wake.gram"));
    const QString commandModelPath = tmp.filePath(QStringLiteral("command.arpa"));
    const std::pair<QString, QString> files[] = {
        {dictPath, texts->dictionary},
        {grammarPath, texts->wakeGrammar},
        {commandModelPath, texts->commandModel},
    };
    for (const auto &[path, text] : files) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
            return nullptr;
        }
    }

    silenceDecoderLog();
    const QByteArray hmmArg = QFile::encodeName(hmm);
    const QByteArray dictArg = QFile::encodeName(dictPath);
    const QByteArray postSpeech = QByteArray::number(qMax(1, options.silenceMs / 10));
    // A grammar (.gram) for the wake pass, a language model (.arpa) for the command pass.
    const auto load = [&](const QString &grammar) -> ps_decoder_t * {
        // Dither keeps digital silence (files, muted inputs) from upsetting the
        // feature normalisation; a fixed seed keeps results repeatable.
        const QByteArray kind = grammar.endsWith(QStringLiteral(".arpa")) ? "-lm" : "-jsgf";
        QList<QByteArray> args = {"-hmm", hmmArg, "-dict", dictArg, kind, QFile::encodeName(grammar),
                                  "-vad_postspeech", postSpeech, "-logfn", "/dev/null", "-dither", "yes", "-seed", "1"};
        // The command pass always sees a whole segment: it normalises over
        // that segment alone, whatever came before.
        if (kind == "-lm")
            args += {"-cmn", "batch"};
        args += extraDecoderArguments();
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("wake"));
        for (QByteArray &a : args) argv.push_back(a.data());
        cmd_ln_t *config = cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE);
        if (!config)
            return nullptr;
        ps_decoder_t *ps = ps_init(config);
        cmd_ln_free_r(config);
        return ps;
    };
    ps_decoder_t *ps = load(grammarPath);
    if (!ps) {
        *error = QStringLiteral("the recogniser could not load the model in %1").arg(options.modelDir);
        return nullptr;
    }
    std::unique_ptr<WakeWordDecoder> decoder(new WakeWordDecoder);
    decoder->m_ps = ps;
    decoder->m_options = options;
    decoder->m_commandPs = load(commandModelPath);
    if (!decoder->m_commandPs) {
        qCWarning(lcVoice) << "wake listener: the command language model did not load; commands are taken from the first look";
    } else {
        // The whole-segment look runs the wake grammar in the command pass's
        // decoder, which always takes whole segments: feeding one to the live
        // decoder at once breaks its frame buffers for the live audio after.
        decoder->m_commandSearch = ps_get_search(decoder->m_commandPs);
        if (ps_set_jsgf_file(decoder->m_commandPs, wholeSearch, grammarPath.toLocal8Bit().constData()) != 0)
            qCWarning(lcVoice) << "wake listener: the wake grammar did not load for whole segments; segments are heard live only";
        else
            decoder->m_hasWholeSearch = true;
    }
    decoder->m_cmnBefore.resize(size_t(feat_cepsize(ps_get_feat(ps))));
    decoder->beginUtterance();
    return decoder;
}

void WakeWordDecoder::beginUtterance()
{
    cmn_live_get(ps_get_feat(m_ps)->cmn_struct, m_cmnBefore.data());
    ps_start_utt(m_ps);
    m_inUtterance = true;
    m_inSpeech = false;
    m_lastPartial.clear();
    m_segmentAudio.clear();
}

QString WakeWordDecoder::hypothesis() const
{
    int32 score = 0;
    const char *hyp = ps_get_hyp(m_ps, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

QList<WakeWordDecoder::Event> WakeWordDecoder::process(const qint16 *samples, qsizetype count)
{
    QList<Event> events;
    // Fed in slices of 0.1 s so that partial results keep pace with the audio.
    constexpr qsizetype slice = sampleRate / 10;
    for (qsizetype off = 0; off < count; off += slice) {
        const qsizetype n = qMin(slice, count - off);
        if (!m_inUtterance)
            beginUtterance();
        ps_process_raw(m_ps, samples + off, size_t(n), FALSE, FALSE);
        m_samples += n;
        if (m_commandPs)
            m_segmentAudio.insert(m_segmentAudio.end(), samples + off, samples + off + n);
        const bool speech = ps_get_in_speech(m_ps);
        if (speech && !m_inSpeech) {
            m_inSpeech = true;
            m_speechStart = m_samples;
        }
        if (!m_inSpeech) {
            // Before speech only the lead-in is worth keeping: an hour of
            // silence must not pile up.
            constexpr size_t leadIn = sampleRate / 2;
            if (m_segmentAudio.size() > 2 * leadIn)
                m_segmentAudio.erase(m_segmentAudio.begin(), m_segmentAudio.end() - leadIn);
            continue;
        }
        const bool tooLong = m_samples - m_speechStart > qint64(m_options.maxSegmentSeconds * sampleRate);
        if (!speech || tooLong) {
            events.append(finish());
            continue;
        }
        if (m_samples - m_lastPartialAt < qint64(m_options.partialIntervalMs) * sampleRate / 1000)
            continue;
        m_lastPartialAt = m_samples;
        const QString partial = hypothesis();
        if (!partial.isEmpty() && partial != m_lastPartial) {
            m_lastPartial = partial;
            events.append({partial, false, m_samples});
        }
    }
    return events;
}

QList<WakeWordDecoder::Event> WakeWordDecoder::finish()
{
    QList<Event> events;
    if (!m_inUtterance)
        return events;
    ps_end_utt(m_ps);
    m_inUtterance = false;
    if (m_inSpeech) {
        const QString live = hypothesis();
        const QString first = live.isEmpty() || !WakeWordVoiceService::matchWakePhrase(live, WakeWordGrammar::wakePhrases())
            ? wholeSegmentLook(live)
            : live;
        qCDebug(lcVoice).nospace().noquote() << "wake listener heard \"" << first << "\" (live: \"" << live << "\") from "
                                   << double(m_speechStart) / sampleRate << " s to " << double(m_samples) / sampleRate << " s";
        events.append({withCommandPass(first), true, m_samples});
    }
    m_inSpeech = false;
    m_lastPartial.clear();
    m_segmentAudio.clear();
    return events;
}

QString WakeWordDecoder::decodeSegment(const char *search)
{
    ps_set_search(m_commandPs, search);
    ps_start_utt(m_commandPs);
    ps_process_raw(m_commandPs, m_segmentAudio.data(), m_segmentAudio.size(), FALSE, TRUE);
    ps_end_utt(m_commandPs);
    int32 score = 0;
    const char *hyp = ps_get_hyp(m_commandPs, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

QString WakeWordDecoder::wholeSegmentLook(const QString &live)
{
    if (!m_hasWholeSearch || m_segmentAudio.empty())
        return live;
    // Live normalisation starts each segment from the mean of what came
    // before, so a segment after silence, a click or another room's noise is
    // heard with the wrong mean and comes out as other words. The segment
    // decoded again, normalised over itself alone, does not depend on that.
    const QString whole = decodeSegment(wholeSearch);
    // The next segment starts from this one's mean when it was speech; after
    // a click or a quiet stretch (the decoder's first segment is one: the
    // dither of a silent input, its log energy near 0 against about 40 for
    // speech) it starts from where this one did.
    constexpr mfcc_t quietLogEnergy = 10;
    const mfcc_t *mean = ps_get_feat(m_commandPs)->cmn_struct->cmn_mean;
    const bool speech = !whole.isEmpty() && mean[0] > quietLogEnergy;
    cmn_live_set(ps_get_feat(m_ps)->cmn_struct, speech ? mean : m_cmnBefore.data());
    return whole;
}

QString WakeWordDecoder::withCommandPass(const QString &finalText)
{
    if (!m_commandPs || m_segmentAudio.empty())
        return finalText;
    const auto phrase = WakeWordVoiceService::matchWakePhrase(finalText, WakeWordGrammar::wakePhrases());
    // Nothing after the phrase: nothing for the second look to improve, and a
    // lone "hey kelvo" is answered sooner without it.
    if (!phrase || WakeWordVoiceService::commandSuffix(finalText, *phrase).isEmpty())
        return finalText;
    const qsizetype phraseEnd = finalText.indexOf(*phrase) + phrase->size();
    // The whole segment at once: the decoder then normalises its features
    // over all of it, which a short command needs.
    const QString second = decodeSegment(m_commandSearch.constData());
    // The command model knows the wake phrase in one spelling only: the first.
    const QString &wake = WakeWordGrammar::wakePhrases().first();
    const qsizetype at = second.indexOf(wake);
    if (at < 0)
        return finalText; // the second look found no way through: keep the first
    const QString command = second.mid(at + wake.size()).trimmed();
    const QString kept = finalText.left(phraseEnd);
    return command.isEmpty() ? kept : kept + u' ' + command;
}

void WakeWordDecoder::reset()
{
    if (m_inUtterance)
        ps_end_utt(m_ps);
    m_inUtterance = false;
    m_inSpeech = false;
    m_lastPartial.clear();
    m_segmentAudio.clear();
}
