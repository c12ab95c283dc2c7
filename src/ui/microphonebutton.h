#pragma once

#include "records.h"

#include <QAbstractButton>

// The round button that starts and stops the live voice session. Its size
// follows the width it is given; its look follows the voice state.
class MicrophoneButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MicrophoneButton(QWidget *parent = nullptr);

    void setVoiceState(RealtimeVoiceState state);
    RealtimeVoiceState voiceState() const { return m_state; }
    void setAvailableWidth(int width);
    int diameter() const { return m_diameter; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    RealtimeVoiceState m_state = RealtimeVoiceState::idle;
    int m_diameter = 220;
};
