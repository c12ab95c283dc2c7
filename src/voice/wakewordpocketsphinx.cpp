#include "wakewordpocketsphinx.h"

#include "pcmconverter.h"
#include "voicelog.h"
#include "wakeworddecoder.h"
#include "wakewordwavfile.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Audio is handed to the decoder in pieces of this length.
constexpr int chunkMs = 100;
constexpr qsizetype chunkSamples = WakeWordDecoder::sampleRate * chunkMs / 1000;

QAudioFormat decoderFormat()
{
    QAudioFormat f;
    f.setSampleRate(WakeWordDecoder::sampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

} // namespace

// Lives on the recogniser's thread: owns the decoder and the audio source.
class WakeWordDecoderWorker : public QObject
{
    Q_OBJECT

public:
    explicit WakeWordDecoderWorker(const PocketSphinxWakeRecognizer::Options &options)
        : m_options(options)
    {
        m_clock.start();
        m_closeTimer.setSingleShot(true);
        connect(&m_closeTimer, &QTimer::timeout, this, &WakeWordDecoderWorker::closeMicrophone);
        m_quietTimer.setSingleShot(true);
        connect(&m_quietTimer, &QTimer::timeout, this, [this] {
            // Some servers end a stream without an error state: no audio is
            // the only sign. Between runs nobody is listening for it.
            if (m_source && m_feeding)
                microphoneLost(QStringLiteral("The microphone stopped delivering audio."));
        });
    }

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
            m_unavailable = error;
            qCWarning(lcVoice).noquote() << "Wake phrase recogniser unavailable:" << error
                                         << "- the microphone runs but nothing is recognised";
        }
        if (!m_options.wavFile.isEmpty())
            loadFile();
    }

    QString unavailableReason() const { return m_unavailable; }

    bool start(int run, QString *error)
    {
        m_run = run;
        if (m_decoder)
            m_decoder->reset();
        if (!m_options.wavFile.isEmpty()) {
            if (!m_fileError.isEmpty()) {
                *error = m_fileError;
                return false;
            }
            m_feeding = true;
            scheduleFileChunk();
            return true;
        }
        m_closeTimer.stop();
        if (m_source && m_io) {
            // Still open from the last run: what it heard meanwhile (the
            // start of the next sentence, perhaps) is decoded first.
            m_feeding = true;
            watchMicrophone();
            QMetaObject::invokeMethod(this, &WakeWordDecoderWorker::readMicrophone, Qt::QueuedConnection);
            return true;
        }
        closeMicrophone();
        if (!startMicrophone(error))
            return false;
        m_feeding = true;
        watchMicrophone();
        return true;
    }

    void stop()
    {
        m_feeding = false;
        m_fileTimer.stop();
        if (m_source)
            m_closeTimer.start(m_options.keepMicrophoneOpenMs);
        if (m_decoder)
            m_decoder->reset();
    }

    // Stops and closes the microphone at once.
    void close()
    {
        stop();
        closeMicrophone();
    }

Q_SIGNALS:
    void transcript(int run, const QString &text, bool isFinal, double at);
    void captureFailed(int run, const QString &message);
    void inputEnded(int run);

private:
    void loadFile()
    {
        QString error;
        auto wav = WakeWordWavFile::read(m_options.wavFile, &error);
        if (!wav) {
            m_fileError = error;
            return;
        }
        if (!wav->warning.isEmpty())
            qCWarning(lcVoice).noquote() << m_options.wavFile + QStringLiteral(":") << wav->warning;
        QByteArray pcm = wav->data;
        if (wav->format != decoderFormat()) {
            PcmConverter converter(wav->format, WakeWordDecoder::sampleRate);
            if (!converter.isValid()) {
                m_fileError = QStringLiteral("%1: cannot convert its audio (%2 channel(s) at %3 Hz): %4")
                                  .arg(m_options.wavFile)
                                  .arg(wav->format.channelCount())
                                  .arg(wav->format.sampleRate())
                                  .arg(converter.errorString());
                return;
            }
            // In pieces, as captured audio would come, so no single call is huge.
            pcm.clear();
            const qsizetype piece = qsizetype(wav->format.bytesPerFrame()) * 4096;
            for (qsizetype at = 0; at < wav->data.size(); at += piece)
                pcm += converter.convert(wav->data.constData() + at, qMin(piece, wav->data.size() - at));
        }
        m_samples.resize(pcm.size() / 2);
        memcpy(m_samples.data(), pcm.constData(), size_t(m_samples.size()) * 2);
        m_fileTimer.setSingleShot(true);
        m_fileTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_fileTimer, &QTimer::timeout, this, &WakeWordDecoderWorker::feedFileChunk);
    }

    void scheduleFileChunk() { m_fileTimer.start(m_options.realTime ? chunkMs : 0); }

    void feedFileChunk()
    {
        if (!m_feeding)
            return;
        const qsizetype n = qMin(chunkSamples, qsizetype(m_samples.size()) - m_filePos);
        if (n > 0) {
            decode(m_samples.data() + m_filePos, n, [](qint64 fed) { return double(fed) / WakeWordDecoder::sampleRate; });
            m_filePos += n;
        }
        if (!m_feeding)
            return;
        if (m_filePos < qsizetype(m_samples.size())) {
            scheduleFileChunk();
            return;
        }
        // End of the file: whatever was being said has ended too.
        if (m_decoder)
            report(m_decoder->finish(), [](qint64 fed) { return double(fed) / WakeWordDecoder::sampleRate; });
        m_feeding = false;
        Q_EMIT inputEnded(m_run);
    }

    bool startMicrophone(QString *error)
    {
        const QAudioDevice device = m_options.device.isNull() ? QMediaDevices::defaultAudioInput() : m_options.device;
        if (device.isNull()) {
            *error = QStringLiteral("No microphone is available.");
            return false;
        }
        // Most servers deliver 16 kHz mono on request; otherwise we take the
        // device's own format and convert.
        QAudioFormat format = decoderFormat();
        m_converter.reset();
        if (!device.isFormatSupported(format)) {
            format = device.preferredFormat();
            m_converter = std::make_unique<PcmConverter>(format, WakeWordDecoder::sampleRate);
            if (!m_converter->isValid()) {
                *error = QStringLiteral("The microphone's audio format cannot be converted: %1").arg(m_converter->errorString());
                m_converter.reset();
                return false;
            }
        }
        m_source = std::make_unique<QAudioSource>(device, format);
        m_source->setBufferSize(format.bytesForDuration(200000));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            *error = QStringLiteral("The microphone \"%1\" could not be opened (audio error %2).")
                         .arg(device.description())
                         .arg(int(m_source->error()));
            m_source.reset();
            m_io = nullptr;
            return false;
        }
        connect(m_io, &QIODevice::readyRead, this, &WakeWordDecoderWorker::readMicrophone);
        connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
                microphoneLost(QStringLiteral("The microphone stopped delivering audio (audio error %1).").arg(int(m_source->error())));
        });
        return true;
    }

    // A lost stream is closed at once rather than kept for the next run: it
    // will give nothing again, and Qt complains about every read of it. The
    // next start opens the microphone afresh. Queued: the source may be the
    // one reporting.
    void microphoneLost(const QString &message)
    {
        Q_EMIT captureFailed(m_run, message);
        QMetaObject::invokeMethod(this, &WakeWordDecoderWorker::closeMicrophone, Qt::QueuedConnection);
    }

    void watchMicrophone()
    {
        if (m_options.silentMicrophoneMs > 0)
            m_quietTimer.start(m_options.silentMicrophoneMs);
    }

    void closeMicrophone()
    {
        m_closeTimer.stop();
        m_quietTimer.stop();
        if (m_source) {
            m_source->disconnect(this);
            m_source->stop();
            m_source.reset();
        }
        m_io = nullptr;
        m_pending.clear();
    }

    void readMicrophone()
    {
        if (!m_io)
            return;
        const QByteArray captured = m_io->readAll();
        if (!captured.isEmpty())
            watchMicrophone();
        m_pending += m_converter ? m_converter->convert(captured) : captured;
        if (!m_feeding) {
            // Between runs only the last moment is kept for the next one.
            constexpr qsizetype keptBytes = WakeWordDecoder::sampleRate / 2 * 2;
            if (m_pending.size() > keptBytes)
                m_pending.remove(0, (m_pending.size() - keptBytes) & ~qsizetype(1));
            return;
        }
        const qsizetype whole = m_pending.size() / 2;
        if (whole == 0)
            return;
        const double now = m_clock.nsecsElapsed() / 1e9;
        decode(reinterpret_cast<const qint16 *>(m_pending.constData()), whole, [now](qint64) { return now; });
        m_pending.remove(0, whole * 2);
    }

    template <typename Clock>
    void decode(const qint16 *samples, qsizetype count, Clock clock)
    {
        if (m_decoder)
            report(m_decoder->process(samples, count), clock);
    }

    template <typename Clock>
    void report(const QList<WakeWordDecoder::Event> &events, Clock clock)
    {
        for (const auto &e : events)
            Q_EMIT transcript(m_run, e.text, e.isFinal, clock(e.samplePosition));
    }

    PocketSphinxWakeRecognizer::Options m_options;
    std::unique_ptr<WakeWordDecoder> m_decoder;
    QString m_unavailable;
    int m_run = 0;
    QElapsedTimer m_clock;

    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<PcmConverter> m_converter;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;

    std::vector<qint16> m_samples;
    qsizetype m_filePos = 0;
    QString m_fileError;
    QTimer m_fileTimer{this}; // a child, so that it moves to the worker's thread with it
    QTimer m_closeTimer{this};
    QTimer m_quietTimer{this};
    bool m_feeding = false;
};

PocketSphinxWakeRecognizer::PocketSphinxWakeRecognizer(const Options &options, QObject *parent)
    : WakeWordRecognizer(parent)
{
    m_thread.setObjectName(QStringLiteral("com.kelvo.KelvoPS.wake-word"));
    m_worker = new WakeWordDecoderWorker(options);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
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
    QMetaObject::invokeMethod(m_worker, &WakeWordDecoderWorker::close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool PocketSphinxWakeRecognizer::startRecognition(QString *error)
{
    ++m_run;
    bool ok = false;
    const int run = m_run;
    QMetaObject::invokeMethod(
        m_worker, [&] { ok = m_worker->start(run, error); }, Qt::BlockingQueuedConnection);
    m_running = ok;
    return ok;
}

void PocketSphinxWakeRecognizer::stopRecognition()
{
    // Results already on their way belong to the old run and are dropped.
    ++m_run;
    m_running = false;
    QMetaObject::invokeMethod(m_worker, &WakeWordDecoderWorker::stop, Qt::QueuedConnection);
}

QString PocketSphinxWakeRecognizer::unavailableReason() const
{
    QString reason;
    QMetaObject::invokeMethod(
        m_worker, [&] { reason = m_worker->unavailableReason(); }, Qt::BlockingQueuedConnection);
    return reason;
}

void PocketSphinxWakeRecognizer::onWorkerTranscript(int run, const QString &text, bool isFinal, double at)
{
    if (m_running && run == m_run)
        Q_EMIT transcript(text, isFinal, at);
}

#include "wakewordpocketsphinx.moc"
