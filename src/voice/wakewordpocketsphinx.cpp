#include "wakewordpocketsphinx.h"

#include "audiodevices.h"
#include "pcmconverter.h"
#include "voicelog.h"
#include "wakeworddecoder.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace {

// Audio that is not live is decoded in pieces of this length, always the
// same whatever buffers the source gives, so a file is heard the same way
// every time.
constexpr int chunkMs = 100;
constexpr qsizetype chunkSamples = WakeWordDecoder::sampleRate * chunkMs / 1000;
// Between runs only the last moment of a live input is kept for the next one.
constexpr qsizetype keptBetweenRunsBytes = WakeWordDecoder::sampleRate / 2 * 2;
// How much the microphone may hold before it is read.
constexpr int microphoneBufferMs = 200;

QAudioFormat decoderFormat()
{
    QAudioFormat f;
    f.setSampleRate(WakeWordDecoder::sampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

} // namespace

// Lives on the recogniser's thread: owns the decoder and the audio input.
class WakeWordDecoderWorker : public QObject
{
    Q_OBJECT

public:
    WakeWordDecoderWorker(const PocketSphinxWakeRecognizer::Options &options, std::unique_ptr<AudioCapture> input,
                          const std::atomic<int> *latestRun)
        : m_options(options)
        , m_input(std::move(input))
        , m_live(m_input->isLive())
        , m_latestRun(latestRun)
    {
        m_clock.start();
        m_closeTimer.setSingleShot(true);
        connect(&m_closeTimer, &QTimer::timeout, this, &WakeWordDecoderWorker::closeInput);
        m_quietTimer.setSingleShot(true);
        connect(&m_quietTimer, &QTimer::timeout, this, [this] {
            // Some servers end a stream without an error state: no audio is
            // the only sign. Between runs nobody is listening for it.
            if (m_inputOpen && m_feeding)
                inputLost(QStringLiteral("The microphone stopped delivering audio."));
        });
        connect(m_input.get(), &AudioCapture::failed, this, [this](const QString &message) {
            if (m_inputOpen)
                inputLost(message);
        });
        connect(m_input.get(), &AudioCapture::ended, this, &WakeWordDecoderWorker::onInputEnded);
    }

    // The input goes to the worker's thread too: a file is read there, and
    // the input is stopped and destroyed there, where it lives.
    void moveInputToThread(QThread *thread) { m_input->moveToThread(thread); }

    void load()
    {
        WakeWordDecoder::Options o;
        o.modelDir = m_options.modelDir.isEmpty() ? WakeWordDecoder::defaultModelDir() : m_options.modelDir;
        if (m_options.silenceMs > 0)
            o.silenceMs = m_options.silenceMs;
        if (m_options.maxSegmentSeconds > 0)
            o.maxSegmentSeconds = m_options.maxSegmentSeconds;
        QString error;
        m_decoder = WakeWordDecoder::create(o, &error);
        if (!m_decoder) {
            qCWarning(lcVoice).noquote() << "Wake phrase recogniser unavailable:" << error
                                         << "- the audio is listened to but nothing is recognised";
        }
        Q_EMIT loaded(m_decoder ? QString() : error);
    }

    void start(int run)
    {
        if (run != m_latestRun->load())
            return; // stopped again before it began: nothing to open
        m_run = run;
        if (m_decoder)
            m_decoder->reset();
        m_closeTimer.stop();
        if (!m_inputOpen) {
            QString error;
            if (!openInput(&error)) {
                Q_EMIT startFailed(run, error);
                return;
            }
        }
        m_feeding = true;
        Q_EMIT started(run);
        if (m_live) {
            watchMicrophone();
            // Still open from the last run: what it heard meanwhile (the
            // start of the next sentence, perhaps) is decoded first.
            if (!m_pending.isEmpty())
                QMetaObject::invokeMethod(this, &WakeWordDecoderWorker::decodePending, Qt::QueuedConnection);
        }
    }

    void stop()
    {
        m_feeding = false;
        m_quietTimer.stop();
        if (m_decoder)
            m_decoder->reset();
        if (!m_inputOpen)
            return;
        if (m_live) {
            m_closeTimer.start(m_options.keepMicrophoneOpenMs);
        } else {
            // A file waits where it is; what was read of it and not yet
            // decoded is kept for the next run.
            m_input->stop();
            m_inputOpen = false;
        }
    }

    // Stops and closes the input at once, and lets it go.
    void close()
    {
        stop();
        closeInput();
        m_input.reset();
    }

Q_SIGNALS:
    void loaded(const QString &unavailableReason);
    void started(int run);
    void startFailed(int run, const QString &message);
    void transcript(int run, const QString &text, bool isFinal, double at);
    void captureFailed(int run, const QString &message);
    void inputEnded(int run);

private:
    bool openInput(QString *error)
    {
        const QAudioFormat format = m_input->inputFormat(error);
        if (!format.isValid())
            return false;
        if (format == decoderFormat()) {
            m_converter.reset();
        } else if (!m_converter || m_converter->inputFormat() != format) {
            m_converter = std::make_unique<PcmConverter>(format, WakeWordDecoder::sampleRate);
            if (!m_converter->isValid()) {
                *error = QStringLiteral("The audio (%1 channel(s) at %2 Hz) cannot be converted: %3")
                             .arg(format.channelCount())
                             .arg(format.sampleRate())
                             .arg(m_converter->errorString());
                m_converter.reset();
                return false;
            }
        }
        // Buffers of an earlier opening still on their way are dropped.
        const int generation = ++m_generation;
        QThread *home = thread();
        const auto handler = [this, home, generation](const QByteArray &buffer) {
            if (QThread::currentThread() == home) {
                onAudio(generation, buffer); // a file: decoded as it is read
                return;
            }
            // From the capture thread. The input is stopped before this
            // object goes, and a call posted to it goes with it.
            QMetaObject::invokeMethod(this, [this, generation, buffer] { onAudio(generation, buffer); },
                                      Qt::QueuedConnection);
        };
        if (!m_input->start(handler, error))
            return false;
        m_inputOpen = true;
        return true;
    }

    // A lost stream is closed at once rather than kept for the next run: it
    // will give nothing again. The next start opens it afresh. Queued, as
    // the input may be the one reporting; and queued before the report goes
    // out, so that a start sent in answer to it finds the input closed.
    void inputLost(const QString &message)
    {
        QMetaObject::invokeMethod(this, &WakeWordDecoderWorker::closeInput, Qt::QueuedConnection);
        Q_EMIT captureFailed(m_run, message);
    }

    void watchMicrophone()
    {
        if (m_options.silentMicrophoneMs > 0)
            m_quietTimer.start(m_options.silentMicrophoneMs);
    }

    void closeInput()
    {
        m_closeTimer.stop();
        m_quietTimer.stop();
        if (m_inputOpen)
            m_input->stop();
        m_inputOpen = false;
        ++m_generation;
        m_pending.clear();
        if (m_converter)
            m_converter->reset();
    }

    void onAudio(int generation, const QByteArray &buffer)
    {
        if (generation != m_generation || !m_inputOpen)
            return;
        if (m_live && m_feeding && !buffer.isEmpty())
            watchMicrophone();
        m_pending += m_converter ? m_converter->convert(buffer) : buffer;
        if (!m_feeding) {
            if (m_pending.size() > keptBetweenRunsBytes)
                m_pending.remove(0, (m_pending.size() - keptBetweenRunsBytes) & ~qsizetype(1));
            return;
        }
        decodePending();
    }

    void decodePending()
    {
        if (!m_feeding)
            return;
        if (m_live) {
            decode(m_pending.size() / 2);
            return;
        }
        // A file's run ends with its segment: it waits there for the next
        // start, so what follows is heard by the next run however long the
        // owner takes to start it, never read on and dropped meanwhile.
        while (m_feeding && m_pending.size() / 2 >= chunkSamples) {
            if (decode(chunkSamples))
                pauseAtSegmentEnd();
        }
    }

    // The first `samples` samples of m_pending; true when a segment ended.
    bool decode(qsizetype samples)
    {
        if (samples <= 0)
            return false;
        bool ended = false;
        if (m_decoder) {
            const QList<WakeWordDecoder::Event> events =
                m_decoder->process(reinterpret_cast<const qint16 *>(m_pending.constData()), samples);
            for (const auto &e : events)
                ended = ended || e.isFinal;
            report(events);
        }
        m_pending.remove(0, samples * 2);
        return ended;
    }

    void pauseAtSegmentEnd()
    {
        m_feeding = false;
        m_input->stop();
        m_inputOpen = false;
    }

    void onInputEnded()
    {
        if (!m_inputOpen)
            return;
        m_inputOpen = false;
        // The rest of the file, then whatever was being said has ended too.
        if (m_feeding) {
            decode(m_pending.size() / 2);
            if (m_decoder)
                report(m_decoder->finish());
        }
        m_feeding = false;
        Q_EMIT inputEnded(m_run);
    }

    void report(const QList<WakeWordDecoder::Event> &events)
    {
        // A live input is timed by the clock; a file by where in it the decoder is.
        const double now = m_clock.nsecsElapsed() / 1e9;
        for (const auto &e : events) {
            const double at = m_live ? now : double(e.samplePosition) / WakeWordDecoder::sampleRate;
            Q_EMIT transcript(m_run, e.text, e.isFinal, at);
        }
    }

    PocketSphinxWakeRecognizer::Options m_options;
    std::unique_ptr<AudioCapture> m_input;
    const bool m_live;
    const std::atomic<int> *m_latestRun;
    std::unique_ptr<WakeWordDecoder> m_decoder;
    int m_run = 0;
    QElapsedTimer m_clock;

    std::unique_ptr<PcmConverter> m_converter;
    bool m_inputOpen = false;
    int m_generation = 0;
    QByteArray m_pending; // 16 kHz 16-bit mono, not yet decoded
    bool m_feeding = false;

    QTimer m_closeTimer{this}; // children, so that they move to the worker's thread with it
    QTimer m_quietTimer{this};
};

std::unique_ptr<AudioCapture> PocketSphinxWakeRecognizer::defaultMicrophone()
{
    // Most servers deliver 16 kHz mono on request; otherwise the device's
    // own format comes and is converted.
    QtAudioCapture::Options options;
    options.preferredFormat = decoderFormat();
    options.bufferMs = microphoneBufferMs;
    return std::make_unique<QtAudioCapture>(options);
}

PocketSphinxWakeRecognizer::PocketSphinxWakeRecognizer(const Options &options, QObject *parent)
    : PocketSphinxWakeRecognizer(options, defaultMicrophone(), parent)
{
}

PocketSphinxWakeRecognizer::PocketSphinxWakeRecognizer(const Options &options, std::unique_ptr<AudioCapture> input,
                                                       QObject *parent)
    : WakeWordRecognizer(parent)
{
    Q_ASSERT(input && !input->parent());
    m_thread.setObjectName(QStringLiteral("com.kelvo.KelvoPS.wake-word"));
    m_worker = new WakeWordDecoderWorker(options, std::move(input), &m_latestRun);
    m_worker->moveInputToThread(&m_thread);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &WakeWordDecoderWorker::loaded, this, [this](const QString &reason) {
        m_unavailable = reason;
        Q_EMIT modelLoaded(reason);
    });
    connect(m_worker, &WakeWordDecoderWorker::started, this, [this](int run) {
        if (run != m_run)
            return;
        m_running = true;
        Q_EMIT started();
    });
    connect(m_worker, &WakeWordDecoderWorker::startFailed, this, [this](int run, const QString &message) {
        if (run == m_run)
            Q_EMIT startFailed(message);
    });
    connect(m_worker, &WakeWordDecoderWorker::transcript, this, &PocketSphinxWakeRecognizer::onWorkerTranscript);
    connect(m_worker, &WakeWordDecoderWorker::captureFailed, this, [this](int run, const QString &message) {
        if (m_running && run == m_run)
            Q_EMIT captureFailed(message);
    });
    connect(m_worker, &WakeWordDecoderWorker::inputEnded, this, [this](int run) {
        if (run == m_run)
            Q_EMIT inputEnded();
    });
    m_thread.start();
    // The model loads on the worker, so building the recogniser does not wait for it.
    QMetaObject::invokeMethod(m_worker, &WakeWordDecoderWorker::load, Qt::QueuedConnection);
}

PocketSphinxWakeRecognizer::~PocketSphinxWakeRecognizer()
{
    // Waits for a model still loading: the decoder cannot be left behind.
    m_latestRun = -1;
    QMetaObject::invokeMethod(m_worker, &WakeWordDecoderWorker::close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void PocketSphinxWakeRecognizer::startRecognition()
{
    const int run = ++m_run;
    m_latestRun = run;
    m_running = false;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, run] { worker->start(run); }, Qt::QueuedConnection);
}

void PocketSphinxWakeRecognizer::stopRecognition()
{
    // Results already on their way belong to the old run and are dropped.
    m_latestRun = ++m_run;
    m_running = false;
    QMetaObject::invokeMethod(m_worker, &WakeWordDecoderWorker::stop, Qt::QueuedConnection);
}

void PocketSphinxWakeRecognizer::onWorkerTranscript(int run, const QString &text, bool isFinal, double at)
{
    if (m_running && run == m_run)
        Q_EMIT transcript(text, isFinal, at);
}

#include "wakewordpocketsphinx.moc"
