// Wake phrase listener over the whole test-time corpus (tools/wake-corpus):
// detection rate on positives, false wakes on negatives, whether the heard
// suffix makes the parser build the intended command, CPU per second of
// audio and while idle, and the delay from the end of the phrase to the wake.
//
//   bench_wake [--corpus DIR] [--every N] [--silence-minutes M] [--by-condition]
//
// The files run one after the other through one listener, in the corpus's
// order: each sentence in every voice and noise before the next sentence, so
// the listener meets a new room every few seconds. --by-condition runs all
// the files of one voice and noise together instead, as a listener in one
// room hears them.
//
// Without --corpus the full corpus is made first (a few minutes). Each file
// runs through the real WakeWordVoiceService and WakeWordDecoder; only the
// audio source is replaced, so the file is fed at decoder speed.
#include "audiodevices.h"
#include "benchtiming.h"
#include "numberwords.h"
#include "pcmconverter.h"
#include "photoshopcommandparser.h"
#include "wakeworddecoder.h"
#include "wakewordrecognizer.h"
#include "wakewordvoiceservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace {

// Runs every file of a wake phrase corpus through one real WakeWordVoiceService and
// WakeWordDecoder and prints detection, false wakes, command accuracy, CPU, memory and wake
// delays. Main reads manifest.tsv, optionally narrows and reorders the cases, then feeds each
// file's 16 kHz samples in 0.1 s steps through DecoderReplay, the recognizer the service drives,
// processing events between steps so that the service's restarts and wake signals land in order.
// The decoder's sample count runs across all files, so each file's times are rebased to the count
// at its start. Every wake is tallied by voice and noise condition. After the corpus, synthetic
// quiet noise is fed straight to the decoder to measure idle CPU and resident memory.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Returns the VmRSS figure of /proc/self/status in kB, or -1 when the file cannot be opened or has
// no such line.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Feeds one file's samples through the decoder on demand of the service.
class DecoderReplay : public WakeWordRecognizer
{
public:
    explicit DecoderReplay(WakeWordDecoder *decoder)
        : m_decoder(decoder)
    {
    }
    // Each start resets the decoder, so a new recognition run carries no segment state from the
    // one before; started is emitted before returning.
    void startRecognition() override
    {
        m_decoder->reset();
        running = true;
        Q_EMIT started();
    }
    // Only clears the flag: main's loop stops stepping while it is false, and emitAll drops the
    // rest of a batch.
    void stopRecognition() override { running = false; }

    // Decodes the next 0.1 s; false at the end of the samples.
    bool step(const std::vector<qint16> &samples, qsizetype &pos, double &cpu)
    {
        // 1600 samples at 16 kHz is 0.1 s. For 3500 samples the calls decode 1600, 1600 and 300
        // samples and return true, then a fourth call with n = 0 flushes the decoder with finish()
        // and returns false.
        const qsizetype n = qMin<qsizetype>(1600, qsizetype(samples.size()) - pos);
        // Thread CPU time, so only the decoding done on this thread is counted into cpu.
        const double before = threadCpuSeconds();
        const auto events = n > 0 ? m_decoder->process(samples.data() + pos, n) : m_decoder->finish();
        cpu += threadCpuSeconds() - before;
        pos += n;
        emitAll(events);
        return n > 0;
    }
    void emitAll(const QList<WakeWordDecoder::Event> &events)
    {
        for (const auto &e : events) {
            // Transcript receivers run as direct calls, so a receiver that stops recognition stops
            // the rest of this batch from being emitted.
            if (!running)
                break;
            // Main reads this after a wake to find the sample position of the event that carried
            // it.
            lastEventCpuAt = e.samplePosition;
            if (trace && e.isFinal)
                fprintf(stderr, "    heard: %s\n", qPrintable(e.text));
            // The third argument is the event's time in seconds: sample position divided by the
            // sample rate.
            Q_EMIT transcript(e.text, e.isFinal, double(e.samplePosition) / WakeWordDecoder::sampleRate);
        }
    }

    bool running = false;
    bool trace = false;
    qint64 lastEventCpuAt = 0;

private:
    WakeWordDecoder *m_decoder;
};

// A whole file as the decoder takes it (16 kHz 16-bit mono), read the way
// `kelvops listen --file` reads it.
std::optional<std::vector<qint16>> readSamples(const QString &path, QString *error)
{
    // Any failure, whether in the format, the start or a failed signal, leaves a message in error
    // and yields nullopt; the caller must pass an empty error, because a non-empty one afterwards
    // counts as failure.
    AudioFileCapture file(path);
    const QAudioFormat format = file.inputFormat(error);
    if (!format.isValid())
        return std::nullopt;
    std::unique_ptr<PcmConverter> converter;
    // A converter is made only when the file is not already 16 kHz Int16; otherwise the buffers
    // are appended unchanged.
    if (format.sampleRate() != WakeWordDecoder::sampleRate || format.sampleFormat() != QAudioFormat::Int16)
        converter = std::make_unique<PcmConverter>(format, WakeWordDecoder::sampleRate);
    QByteArray pcm;
    QEventLoop loop;
    QObject::connect(&file, &AudioCapture::ended, &loop, &QEventLoop::quit);
    QObject::connect(&file, &AudioCapture::failed, &loop, [&](const QString &message) {
        *error = message;
        loop.quit();
    });
    if (!file.start([&](const QByteArray &buffer) { pcm += converter ? converter->convert(buffer) : buffer; }, error))
        return std::nullopt;
    // Blocks in a local event loop until the capture reports ended or failed.
    loop.exec();
    if (!error->isEmpty())
        return std::nullopt;
    // Two bytes per sample; an odd trailing byte is dropped.
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    memcpy(samples.data(), pcm.constData(), samples.size() * 2);
    return samples;
}

// One manifest row: columns 0 to 5 in order, the expected text from column 7 (empty for "-"), and
// phraseEnd in seconds from column 6 (-1 for "-").
struct Case {
    QString file, kind, group, voice, noise, snr, expected;
    double phraseEnd = -1;
};

struct Wake {
    double at = 0;     // audio time the wake was decided
    double heardAt = 0; // audio time the wake signal was sent (segment end)
    QString suffix;
};

// Hit count over trials; text() gives, for 97 hits in 100, "97/100 (97.0%)", and "-" when nothing
// was added.
struct Tally {
    int n = 0;
    int hits = 0;
    void add(bool hit) { ++n; hits += hit ? 1 : 0; }
    QString text() const
    {
        return n ? QStringLiteral("%1/%2 (%3%)").arg(hits).arg(n).arg(100.0 * hits / n, 0, 'f', 1) : QStringLiteral("-");
    }
};

// The first line is skipped as a header and rows with fewer than eight tab-separated columns are
// ignored; a missing file gives an empty list, which main reports as no manifest.
QList<Case> readManifest(const QString &dir)
{
    QList<Case> cases;
    QFile f(dir + QStringLiteral("/manifest.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return cases;
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(u'\t');
        if (c.size() < 8)
            continue;
        Case k{c[0], c[1], c[2], c[3], c[4], c[5], c[7] == u"-" ? QString() : c[7]};
        k.phraseEnd = c[6] == u"-" ? -1 : c[6].toDouble();
        cases.append(k);
    }
    return cases;
}

// When the expected text parses as a command, the heard text must parse to an equal result; only
// when it does not parse are the two texts compared after normalizing.
bool sameCommand(const QString &heard, const QString &expected)
{
    const auto a = PhotoshopCommandParser::parse(heard);
    const auto b = PhotoshopCommandParser::parse(expected);
    if (b)
        return a == b;
    return WakeWordVoiceService::normalize(heard) == WakeWordVoiceService::normalize(expected);
}

// Word-level edit distance turned into accuracy, floored at 0; an empty expected text scores 1.
// Heard "set opacity fifty" against expected "set layer opacity fifty" is one deletion, so 1 - 1/4
// = 0.75.
double wordAccuracy(const QString &heard, const QString &expected)
{
    const QStringList h = heard.split(u' ', Qt::SkipEmptyParts);
    const QStringList e = expected.split(u' ', Qt::SkipEmptyParts);
    std::vector<std::vector<int>> d(h.size() + 1, std::vector<int>(e.size() + 1));
    for (qsizetype i = 0; i <= h.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= e.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= h.size(); ++i)
        for (qsizetype j = 1; j <= e.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (h[i - 1] == e[j - 1] ? 0 : 1)});
    return e.isEmpty() ? 1.0 : std::max(0.0, 1.0 - double(d[h.size()][e.size()]) / double(e.size()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString corpus;
    int every = 1;
    double silenceMinutes = 60;
    bool trace = false;
    bool byCondition = false;
    QString only;
    const QStringList args = app.arguments();
    // Unknown arguments and options missing their value are ignored.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--corpus" && i + 1 < args.size())
            corpus = args[++i];
        else if (args[i] == u"--every" && i + 1 < args.size())
            every = qMax(1, args[++i].toInt()); // every Nth file, for quick looks
        else if (args[i] == u"--by-condition")
            byCondition = true;
        else if (args[i] == u"--trace")
            trace = true; // what was heard in each file, on standard error
        else if (args[i] == u"--only" && i + 1 < args.size())
            only = args[++i]; // files whose name contains this
        else if (args[i] == u"--silence-minutes" && i + 1 < args.size())
            silenceMinutes = args[++i].toDouble();
    }
    // The temporary directory lives until main returns, so a corpus made here stays on disk for
    // the whole run.
    QTemporaryDir made;
    if (corpus.isEmpty()) {
        corpus = made.path();
        fprintf(stderr, "making the corpus in %s ...\n", qPrintable(corpus));
        const int rc = QProcess::execute(QStringLiteral(KELVOPS_SOURCE_DIR "/tools/wake-corpus/make-corpus.sh"),
                                         {QStringLiteral("--slice"), QStringLiteral("full"), corpus});
        if (rc != 0) {
            fprintf(stderr, "make-corpus.sh failed (%d)\n", rc);
            return 2;
        }
    }
    QList<Case> cases = readManifest(corpus);
    if (cases.isEmpty()) {
        fprintf(stderr, "no manifest.tsv in %s\n", qPrintable(corpus));
        return 2;
    }
    if (!only.isEmpty()) {
        QList<Case> some;
        for (const Case &c : std::as_const(cases)) {
            if (c.file.contains(only))
                some.append(c);
        }
        cases = some;
    }
    if (every > 1) {
        // Every Nth sentence with all its voices and noises, so that a
        // quick look still covers every condition.
        QList<Case> some;
        // Sentences are numbered in first-seen order, the sentence being the file name without its
        // last dash-separated part. With --every 2 and files s1-a, s1-b, s2-a, s3-a, sentence s1
        // gets 0 and is kept, s2 gets 1 and is dropped, s3 gets 2 and is kept.
        QMap<QString, int> sentenceIndex;
        for (const Case &c : std::as_const(cases)) {
            const QString sentence = c.file.section(u'-', 0, -2);
            const int index = sentenceIndex.value(sentence, int(sentenceIndex.size()));
            sentenceIndex.insert(sentence, index);
            if (index % every == 0)
                some.append(c);
        }
        cases = some;
    }

    if (byCondition) {
        // Stable, so within one voice, noise and SNR the files keep their corpus order.
        std::stable_sort(cases.begin(), cases.end(), [](const Case &a, const Case &b) {
            return std::tie(a.voice, a.noise, a.snr) < std::tie(b.voice, b.noise, b.snr);
        });
    }

    QString error;
    WakeWordDecoder::Options options;
    options.modelDir = WakeWordDecoder::defaultModelDir();
    const double loadStart = threadCpuSeconds();
    auto decoder = WakeWordDecoder::create(options, &error);
    if (!decoder) {
        fprintf(stderr, "decoder: %s\n", qPrintable(error));
        return 2;
    }
    const double loadCpu = threadCpuSeconds() - loadStart;

    auto *replay = new DecoderReplay(decoder.get());
    replay->trace = trace;
    WakeWordVoiceService service(replay);
    // One second of debounce and no delay before restarting.
    service.setTimings({.debounceSeconds = 1.0, .restartDelayMs = 0});
    QList<Wake> wakes;
    // The wake time is decoder-lifetime audio time, or -1 when unknown, and is rebased per file
    // later; restarting lets one file yield several wakes, but only the first is scored.
    QObject::connect(&service, &WakePhraseListener::wake, [&](const QString &suffix) {
        wakes.append({service.lastWakeAt().value_or(-1), 0, suffix});
        service.start(); // as the command line does: listen on
    });

    std::map<QString, Tally> detection, falseWakes; // by condition
    Tally detectTotal, detect10, falseTotal, commandOk, flite10;
    double wordAccSum = 0;
    int wordAccN = 0;
    std::vector<double> detectDelays, aloneWakeDelays, commandWakeDelays, wakeStepCpu;
    double cpuTotal = 0, audioTotal = 0;
    QStringList misses, wokenBy;

    int done = 0;
    for (const Case &c : std::as_const(cases)) {
        if (trace)
            fprintf(stderr, "%s (%s)\n", qPrintable(c.file), qPrintable(c.expected));
        if (++done % 100 == 0)
            fprintf(stderr, "%d/%lld files: detection %s, false wakes %s\n", done, qlonglong(cases.size()),
                    qPrintable(detectTotal.text()), qPrintable(falseTotal.text()));
        error.clear();
        const auto read = readSamples(corpus + u'/' + c.file, &error);
        if (!read) {
            fprintf(stderr, "skipped %s: %s\n", qPrintable(c.file), qPrintable(error));
            continue;
        }
        const std::vector<qint16> &samples = *read;
        audioTotal += double(samples.size()) / 16000.0;

        // Stopping and then processing events lets anything left from the previous file run before
        // the start, so this file's wakes list begins empty.
        wakes.clear();
        service.stop();
        QCoreApplication::processEvents();
        service.start();
        qsizetype pos = 0;
        double cpu = 0;
        double segmentEndOfWake = -1;
        // The decoder counts samples over its whole life; times in this file
        // are counted from its start.
        const double fileStart = double(decoder->samplesFed()) / 16000.0;
        bool more = true;
        while (more) {
            // While the service has stopped recognition the loop spins on events without stepping,
            // until a restart sets running again.
            QCoreApplication::processEvents(); // restarts and queued signals
            if (!replay->running)
                continue;
            const qsizetype before = wakes.size();
            const double stepCpu = cpu;
            more = replay->step(samples, pos, cpu);
            QCoreApplication::processEvents();
            // Only the first wake of a file records the segment end and the CPU of the step that
            // produced it.
            if (wakes.size() > before && segmentEndOfWake < 0) {
                segmentEndOfWake = double(replay->lastEventCpuAt) / 16000.0 - fileStart;
                wakeStepCpu.push_back(cpu - stepCpu);
            }
        }
        for (Wake &w : wakes)
            w.at -= fileStart;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        cpuTotal += cpu;

        // The key groups every voice not starting with espeak as flite; voice espeak-x with noise
        // cafe at SNR 10 gives "espeak cafe@10dB", and flite is padded so the columns line up.
        const QString cond = c.noise == u"clean" ? QStringLiteral("clean") : c.noise + u'@' + c.snr + QStringLiteral("dB");
        const bool espeak = c.voice.startsWith(u"espeak");
        const QString key = (espeak ? QStringLiteral("espeak ") : QStringLiteral("flite  ")) + cond;
        if (c.kind == u"positive") {
            const bool hit = !wakes.isEmpty();
            detection[key].add(hit);
            detectTotal.add(hit);
            if (c.snr == u"10")
                detect10.add(hit);
            if (c.snr == u"10" && !espeak)
                flite10.add(hit);
            if (!hit && c.noise == u"clean")
                misses << c.file;
            // Delays need a known phrase end; the delay is measured to the first wake only.
            if (hit && c.phraseEnd >= 0) {
                detectDelays.push_back(wakes.first().at - c.phraseEnd);
                if (c.group == u"alone" && segmentEndOfWake >= 0)
                    aloneWakeDelays.push_back(segmentEndOfWake - c.phraseEnd);
                if (c.group == u"command" && segmentEndOfWake >= 0)
                    commandWakeDelays.push_back(segmentEndOfWake - c.phraseEnd);
            }
            // A positive with no wake counts as a wrong command and scores zero word accuracy.
            if (!c.expected.isEmpty()) {
                const QString heard = hit ? wakes.first().suffix : QString();
                commandOk.add(hit && sameCommand(heard, c.expected));
                wordAccSum += hit ? wordAccuracy(heard, c.expected) : 0;
                ++wordAccN;
            }
        } else {
            // A negative counts once however many times it woke the listener.
            falseWakes[key].add(!wakes.isEmpty());
            if (!wakes.isEmpty())
                wokenBy << c.file;
            falseTotal.add(!wakes.isEmpty());
        }
    }

    // Idle cost: a quiet room (low noise, no speech), as the listener spends most of its life.
    const qsizetype silenceSamples = qsizetype(silenceMinutes * 60 * 16000);
    // Quiet noise is fed one second (16,000 samples) at a time straight to the decoder, bypassing
    // the service.
    std::vector<qint16> quiet(16000);
    // A fixed seed makes the noise the same on every run.
    quint32 seed = 12345;
    const long rssBefore = residentKb();
    int silenceEvents = 0;
    decoder->reset();
    const double silenceStart = threadCpuSeconds();
    for (qsizetype fed = 0; fed < silenceSamples; fed += qsizetype(quiet.size())) {
        for (auto &s : quiet) {
            seed = seed * 1664525u + 1013904223u;
            // The top eight bits of the generator, 0 to 255, taken modulo 17 and less 8, give
            // samples from -8 to 8.
            s = qint16(int(seed >> 24) % 17 - 8); // about -70 dBFS
        }
        silenceEvents += int(decoder->process(quiet.data(), qsizetype(quiet.size())).size());
    }
    const double silenceCpu = threadCpuSeconds() - silenceStart;
    const long rssAfter = residentKb();

    using benchtiming::percentile;
    printf("wake phrase benchmark: %lld files, %.0f s of audio; decoder load %.2f s CPU\n",
           qlonglong(cases.size()), audioTotal, loadCpu);
    printf("\ndetection on positives by condition (goal >= 97%% at 10 dB):\n");
    for (const auto &[k, t] : detection)
        printf("  %-22s %s\n", qPrintable(k), qPrintable(t.text()));
    printf("  all 10 dB               %s   (flite voices only: %s)\n", qPrintable(detect10.text()),
           qPrintable(flite10.text()));
    printf("  all positives           %s\n", qPrintable(detectTotal.text()));
    printf("\nfalse wakes on negatives by condition (goal <= 1 per 200 = 0.5%%):\n");
    for (const auto &[k, t] : falseWakes)
        printf("  %-22s %s\n", qPrintable(k), qPrintable(t.text()));
    printf("  all negatives           %s\n", qPrintable(falseTotal.text()));
    printf("\nsuffixes that make the parser build the intended command (goal >= 90%%): %s; word accuracy %.1f%%\n",
           qPrintable(commandOk.text()), wordAccN ? 100.0 * wordAccSum / wordAccN : 0.0);
    printf("\nCPU while decoding speech: %.1f%% of one core (%.1f s for %.0f s of audio)\n",
           100.0 * cpuTotal / audioTotal, cpuTotal, audioTotal);
    // Idle CPU share is CPU seconds over audio seconds: 36 s of CPU over 60 minutes prints 1.00%.
    printf("CPU while listening to a quiet room (goal < 5%%): %.2f%% of one core (%.1f s over %.0f min); %d transcripts; "
           "resident memory %ld -> %ld kB\n",
           100.0 * silenceCpu / (silenceMinutes * 60), silenceCpu, silenceMinutes, silenceEvents, rssBefore, rssAfter);
    if (!detectDelays.empty())
        printf("\nwake decided after the end of the phrase (audio time; partial results every %d ms): "
               "median %.0f ms, p90 %.0f ms\n",
               WakeWordDecoder::defaultPartialIntervalMs, 1000 * percentile(detectDelays, 0.5),
               1000 * percentile(detectDelays, 0.9));
    if (!wakeStepCpu.empty())
        printf("decoding at the end of a segment with a wake (0.1 s of audio, the segment's end and the command "
               "pass): median %.0f ms, p90 %.0f ms of CPU, added to the delays below\n",
               1000 * percentile(wakeStepCpu, 0.5), 1000 * percentile(wakeStepCpu, 0.9));
    if (!commandWakeDelays.empty())
        printf("wake signal after \"hey kelvo <command>\" (end of the wake phrase to the end of the segment, in "
               "audio time): median %.0f ms, p90 %.0f ms\n",
               1000 * percentile(commandWakeDelays, 0.5), 1000 * percentile(commandWakeDelays, 0.9));
    if (!aloneWakeDelays.empty())
        printf("wake signal after a lone \"hey kelvo\" (waits for the end of the segment, %d ms of silence): "
               "median %.0f ms, p90 %.0f ms (goal < 300 ms)\n",
               WakeWordDecoder::defaultSilenceMs, 1000 * percentile(aloneWakeDelays, 0.5),
               1000 * percentile(aloneWakeDelays, 0.9));
    if (!wokenBy.isEmpty())
        printf("\nnegatives that woke the listener: %s\n", qPrintable(wokenBy.join(u' ')));
    if (!misses.isEmpty())
        printf("\nclean positives missed: %s\n", qPrintable(misses.join(u' ')));
    return 0;
}
