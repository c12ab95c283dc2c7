/*
 * Speaks text by synthesising it with flite on a worker thread and playing the result through an
 * AudioPlayback on the object's own thread. say passes the newest request to the worker under
 * m_mutex, replacing any request the worker has not taken yet. The worker posts each wave back,
 * and onSynthesized plays it only if its utterance number is still m_current. An utterance's end
 * is reported with a queued utteranceEnded when it is empty, fails, finishes, or is replaced by a
 * later say. A watchdog ends playback if the output never reports draining.
 */
#include "flitespeechengine.h"

#include "audiodevices.h"
#include "pcmconverter.h"
#include "voicelog.h"

#include <flite/flite.h>

#include <csetjmp>
#include <cstring>

// The registration function of the linked slt voice, declared here by hand; it is called with a
// null voice directory.
extern "C" cst_voice *register_cmu_us_slt(const char *voxdir);

namespace {

// flite keeps global state and changes the voice's features while it speaks:
// one synthesis at a time in the whole process.
std::mutex &fliteMutex()
{
    static std::mutex m;
    return m;
}

// Registered once and kept for the process: the voice is read-only data
// apart from what one synthesis sets and resets under the lock.
cst_voice *fliteVoice()
{
    static cst_voice *voice = [] {
        flite_init();
        // Runs once; a null result is kept too, and synthesize then returns an empty wave every
        // time.
        return register_cmu_us_slt(nullptr);
    }();
    return voice;
}

// flite reports an internal error by exit() unless a jump target is set;
// only C frames lie between here and its longjmp, and nothing here needs
// destroying.
cst_wave *textToWave(const char *text, cst_voice *voice)
{
    jmp_buf target;
    jmp_buf *previous = cst_errjmp;
    cst_errjmp = &target;
    cst_wave *wave = nullptr;
    // setjmp returns non-zero only when flite jumps back after an internal error, and that path
    // yields no wave.
    if (setjmp(target) == 0)
        wave = flite_text_to_wave(text, voice);
    else
        wave = nullptr;
    // Restored on both paths, so an enclosing handler set before this call is back in place.
    cst_errjmp = previous;
    return wave;
}

QAudioFormat voiceFormat(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

void writeSample(char *p, qint16 sample, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        *p = char(quint8((int(sample) >> 8) + 128));
        break;
    case QAudioFormat::Int16:
        std::memcpy(p, &sample, sizeof sample);
        break;
    case QAudioFormat::Int32: {
        // Multiplying by 65536 moves the sample into the high bits: 32767 becomes 2147418112.
        const qint32 v = qint32(sample) * 65536;
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case QAudioFormat::Float: {
        // Dividing by 32768 maps samples onto -1.0 up to just under 1.0.
        const float v = float(sample) / 32768.0f;
        std::memcpy(p, &v, sizeof v);
        break;
    }
    default:
        break;
    }
}

} // namespace

std::chrono::milliseconds FliteSpeechEngine::Wave::duration() const
{
    if (sampleRate <= 0)
        return std::chrono::milliseconds(0);
    // pcm holds 16-bit mono samples of two bytes each, so 32000 bytes at 16000 Hz last 1000 ms.
    return std::chrono::milliseconds(qint64(pcm.size() / 2) * 1000 / sampleRate);
}

FliteSpeechEngine::FliteSpeechEngine(QObject *parent)
    : FliteSpeechEngine(Timing{}, parent)
{
}

FliteSpeechEngine::FliteSpeechEngine(Timing timing, QObject *parent)
    : FliteSpeechEngine(nullptr, timing, parent)
{
}

FliteSpeechEngine::FliteSpeechEngine(std::unique_ptr<AudioPlayback> output, Timing timing, QObject *parent)
    : SpeechEngine(parent)
    , m_timing(timing)
    , m_output(output ? std::move(output) : std::make_unique<QtAudioPlayback>())
{
    connect(m_output.get(), &AudioPlayback::drained, this, &FliteSpeechEngine::onDrained);
    connect(m_output.get(), &AudioPlayback::failed, this, &FliteSpeechEngine::onOutputFailed);
    m_watchdog.setSingleShot(true);
    // A timeout ends the utterance as if the output had drained.
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        qCWarning(lcVoice) << "The audio output did not report the end of the speech in time; going on without it.";
        finishCurrent();
    });
    // The thread starts only after the output and watchdog are wired, and it runs until the
    // destructor sets m_quit.
    m_worker = std::thread([this] { workerLoop(); });
}

FliteSpeechEngine::~FliteSpeechEngine()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the worker's wait predicate cannot miss it.
        m_quit = true;
    }
    m_wake.notify_all();
    // Waits for a synthesis under way, which posts its result to this object;
    // QObject drops that posted event with the object.
    m_worker.join();
    // Only stops the output; no end is reported for an utterance still playing.
    stopPlayback();
}

quint64 FliteSpeechEngine::say(const QString &text)
{
    // m_current and m_request use 0 for none.
    const quint64 utterance = ++m_last;
    // Ends whatever was playing or being synthesised; its end is queued before any end reported
    // for this utterance.
    finishCurrent();
    // simplified trims and collapses whitespace runs, so text of only spaces and newlines counts
    // as empty.
    const QString trimmed = text.simplified();
    if (trimmed.isEmpty()) {
        qCDebug(lcVoice) << "Nothing to say: the text is empty.";
        reportEnd(utterance);
        return utterance;
    }
    // Before synthesis, so that nothing is made for an output that is not there.
    QString error;
    // The probe uses 16000 Hz; play asks again with the wave's actual rate.
    if (!m_output->outputFormat(voiceFormat(16000), &error).isValid()) {
        qCWarning(lcVoice).noquote() << error << "The speech is not played.";
        reportEnd(utterance);
        return utterance;
    }
    m_current = utterance;
    {
        std::lock_guard lock(m_mutex);
        // A request the worker has not taken yet is overwritten; its end was already reported by
        // finishCurrent above.
        m_request = utterance;
        m_requestText = trimmed;
    }
    m_wake.notify_all();
    return utterance;
}

void FliteSpeechEngine::workerLoop()
{
    for (;;) {
        quint64 utterance = 0;
        QString text;
        {
            std::unique_lock lock(m_mutex);
            // The predicate also guards against spurious wakeups.
            m_wake.wait(lock, [this] { return m_quit || m_request != 0; });
            if (m_quit)
                return;
            // Taken and cleared under the lock, so synthesis runs without m_mutex held and say
            // never waits on flite.
            utterance = std::exchange(m_request, 0);
            text = std::exchange(m_requestText, QString());
        }
        Wave wave = synthesize(text);
        // Queued to this object's thread; the lambda owns the wave.
        QMetaObject::invokeMethod(
            this, [this, utterance, wave = std::move(wave)] { onSynthesized(utterance, wave); },
            Qt::QueuedConnection);
    }
}

FliteSpeechEngine::Wave FliteSpeechEngine::synthesize(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Held across the voice lookup too, so the voice's one-time registration also happens under
    // this lock.
    std::lock_guard lock(fliteMutex());
    cst_voice *voice = fliteVoice();
    if (!voice)
        return {};
    cst_wave *w = textToWave(utf8.constData(), voice);
    if (!w)
        return {};
    Wave wave;
    const int samples = cst_wave_num_samples(w);
    const int channels = cst_wave_num_channels(w);
    // Only a mono wave with samples and a positive rate is copied; anything else stays empty,
    // which onSynthesized treats as no audio.
    if (samples > 0 && channels == 1 && cst_wave_sample_rate(w) > 0) {
        wave.pcm = QByteArray(reinterpret_cast<const char *>(cst_wave_samples(w)), qsizetype(samples) * 2);
        wave.sampleRate = cst_wave_sample_rate(w);
    }
    // Freed once its samples are copied, on the same path as every successful synthesis.
    delete_wave(w);
    return wave;
}

QByteArray FliteSpeechEngine::convert(const Wave &wave, const QAudioFormat &format)
{
    if (wave.pcm.isEmpty() || wave.sampleRate <= 0 || !format.isValid() || format.channelCount() <= 0
        || format.sampleRate() <= 0 || format.bytesPerSample() <= 0)
        return {};
    QByteArray mono = wave.pcm;
    // Resampling happens only when the output's rate differs from the wave's.
    if (format.sampleRate() != wave.sampleRate) {
        PcmConverter resampler(voiceFormat(wave.sampleRate), format.sampleRate());
        if (!resampler.isValid())
            return {};
        mono = resampler.convert(wave.pcm);
    }
    // Mono Int16 at the wave's rate is already the output layout.
    if (format.channelCount() == 1 && format.sampleFormat() == QAudioFormat::Int16)
        return mono;
    const qsizetype frames = mono.size() / 2;
    const int sampleBytes = format.bytesPerSample();
    // Each mono sample is written into every channel of its frame; stereo Float, for example,
    // takes 8 bytes per frame.
    QByteArray out(frames * format.bytesPerFrame(), Qt::Uninitialized);
    char *p = out.data();
    for (qsizetype f = 0; f < frames; ++f) {
        qint16 sample;
        // memcpy reads the sample without assuming alignment of the byte array.
        std::memcpy(&sample, mono.constData() + f * 2, sizeof sample);
        for (int c = 0; c < format.channelCount(); ++c, p += sampleBytes)
            writeSample(p, sample, format.sampleFormat());
    }
    return out;
}

void FliteSpeechEngine::onSynthesized(quint64 utterance, const Wave &wave)
{
    if (utterance != m_current)
        return; // interrupted meanwhile; its end is reported already
    if (wave.pcm.isEmpty()) {
        qCWarning(lcVoice) << "flite made no audio for the text; nothing is played.";
        finishCurrent();
        return;
    }
    play(wave);
}

void FliteSpeechEngine::play(const Wave &speech)
{
    Wave wave = speech;
    // Silence appended after the speech: rate times 2 bytes times tail milliseconds over 1000, so
    // 16000 Hz with a 250 ms tail adds 8000 bytes.
    wave.pcm.append(QByteArray(qsizetype(wave.sampleRate) * 2 * m_timing.tail.count() / 1000, '\0'));

    const QAudioFormat natural = voiceFormat(wave.sampleRate);
    QString error;
    const QAudioFormat format = m_output->outputFormat(natural, &error);
    if (!format.isValid()) {
        qCWarning(lcVoice).noquote() << error << "The speech is not played.";
        finishCurrent();
        return;
    }
    // The output may offer a format other than the voice's own; the wave is converted only then.
    const QByteArray data = format == natural ? wave.pcm : convert(wave, format);
    if (data.isEmpty()) {
        qCWarning(lcVoice) << "The audio output takes no format the speech can be converted to:" << format;
        finishCurrent();
        return;
    }
    if (!m_output->start(format, &error)) {
        qCWarning(lcVoice).noquote() << "The audio output could not be opened:" << error;
        stopPlayback();
        finishCurrent();
        return;
    }
    // Set before play, since onDrained and onOutputFailed act only while it is true.
    m_playing = true;
    m_output->play(data);
    // The wave already includes the tail, so the watchdog allows for it plus the margin.
    m_watchdog.start(wave.duration() + m_timing.watchdogMargin);
    Q_EMIT utteranceStarted(m_current);
}

void FliteSpeechEngine::onDrained()
{
    // Signals that arrive with nothing playing are ignored.
    if (!m_playing)
        return;
    finishCurrent();
}

void FliteSpeechEngine::onOutputFailed(const QString &message)
{
    if (!m_playing)
        return;
    qCWarning(lcVoice).noquote() << "The audio output failed while speaking:" << message;
    finishCurrent();
}

void FliteSpeechEngine::stopPlayback()
{
    m_watchdog.stop();
    if (!m_playing)
        return;
    // Cleared before the output is stopped, so any drained or failed signal the stop raises is
    // ignored.
    m_playing = false;
    m_output->discardQueued();
    m_output->stop();
}

void FliteSpeechEngine::finishCurrent()
{
    stopPlayback();
    if (m_current == 0)
        return;
    // m_current is cleared before the report, so a wave still arriving for this utterance is
    // dropped by onSynthesized.
    reportEnd(std::exchange(m_current, 0));
}

void FliteSpeechEngine::reportEnd(quint64 utterance)
{
    // Queued, so listeners get utteranceEnded after the caller returns, for example after say has
    // returned the number it ends.
    QMetaObject::invokeMethod(this, [this, utterance] { Q_EMIT utteranceEnded(utterance); }, Qt::QueuedConnection);
}
