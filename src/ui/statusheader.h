#pragma once

#include "records.h"

#include <QWidget>

class QLabel;

// Title and subtitle describing the live voice session.
class StatusHeader : public QWidget
{
    Q_OBJECT
public:
    explicit StatusHeader(QWidget *parent = nullptr);

    void setVoiceState(RealtimeVoiceState state, bool isWakeWordListening);
    QString title() const;
    QString subtitle() const;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_dot;
};
