#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct ps_decoder_s;

// PocketSphinx with the wake grammar, fed 16 kHz 16-bit mono. Splits the
// stream into speech segments with the decoder's voice activity detection and
// reports the growing hypothesis of each segment and its final text. A
// segment whose text holds the wake phrase is decoded a second time, whole,
// with the command language model, and its final text takes the command from
// that look: the open grammar that must let ordinary speech go by also lets a
// command fall apart into everyday words. Not thread-safe: one thread feeds
// it.
class WakeWordDecoder
{
public:
    static constexpr int sampleRate = 16000;
    // Trailing silence that ends a segment. Shorter answers a lone "hey kelvo"
    // sooner but cuts a command at the pause after the wake phrase.
    static constexpr int defaultSilenceMs = 400;
    // A segment never grows beyond this (steady noise can look like speech for
    // ever); it is ended and a new one begun.
    static constexpr double defaultMaxSegmentSeconds = 15.0;

    // How often the growing hypothesis is read during speech; reading it walks
    // the whole segment so far, so every frame would cost too much.
    static constexpr int defaultPartialIntervalMs = 300;

    struct Options {
        QString modelDir; // holds en-us/ and cmudict-en-us.dict
        int silenceMs = defaultSilenceMs;
        double maxSegmentSeconds = defaultMaxSegmentSeconds;
        int partialIntervalMs = defaultPartialIntervalMs;
    };

    struct Event {
        QString text;            // lower case words
        bool isFinal = false;    // end of the segment
        qint64 samplePosition = 0; // samples fed when the event was produced
    };

    ~WakeWordDecoder();

    // Loads the model, dictionary and grammar; null with *error set when the
    // model files are missing or unreadable.
    static std::unique_ptr<WakeWordDecoder> create(const Options &options, QString *error);
    // The model folder Debian installs.
    static QString defaultModelDir();

    // Feeds samples; returns partial hypotheses (each time the text changes
    // during speech) and the final text of any segment that ended.
    QList<Event> process(const qint16 *samples, qsizetype count);
    // Ends the current segment (end of input, or the listener stops): the
    // final text when speech was in progress, nothing otherwise.
    QList<Event> finish();
    // Drops any segment in progress and starts afresh.
    void reset();

    qint64 samplesFed() const { return m_samples; }

private:
    WakeWordDecoder() = default;
    void beginUtterance();
    QString hypothesis() const;
    // The segment so far, decoded at once by the whole-segment decoder with
    // one of its searches (the wake grammar or the command model).
    QString decodeSegment(const char *search);
    QString wholeSegmentLook(const QString &live);
    QString withCommandPass(const QString &finalText);

    ps_decoder_s *m_ps = nullptr;
    ps_decoder_s *m_commandPs = nullptr;
    static constexpr const char *wholeSearch = "whole";
    QByteArray m_commandSearch; // the command pass's search in m_commandPs
    bool m_hasWholeSearch = false;
    // The audio of the segment in progress (and a little before it), for
    // the second look.
    std::vector<qint16> m_segmentAudio;
    // The live normalisation's mean when the segment began.
    std::vector<float> m_cmnBefore;
    Options m_options;
    bool m_inUtterance = false; // ps_start_utt called
    bool m_inSpeech = false;    // voice activity seen in this utterance
    qint64 m_samples = 0;
    qint64 m_speechStart = 0;
    QString m_lastPartial;
    qint64 m_lastPartialAt = 0;
};
