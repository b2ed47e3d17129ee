#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;

namespace tavilon {

// The small question of Open Waveform: which channel of the file goes into
// which reference. Its lists are named "WaveformChannel" and
// "WaveformReference".
class OpenWaveformDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Open Waveform";

    struct Choice {
        int channel = 0;   // index into the file's channels
        int reference = 1; // 1 or 2
    };

    OpenWaveformDialog(const QString& fileName, const QStringList& channels, int reference,
                       QWidget* parent = nullptr);

    Choice choice() const;

    // Shows the dialog modally; nullopt when it was cancelled.
    static std::optional<Choice> ask(QWidget* parent, const QString& fileName, const QStringList& channels,
                                     int reference);

private:
    QComboBox* m_channel;
    QComboBox* m_reference;
};

} // namespace tavilon
