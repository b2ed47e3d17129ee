#pragma once

#include <QWidget>

class QLabel;

namespace tavilon {

// The splash window shown while the program starts: borderless, centred on
// the screen, a rounded frame with the product name and a progress message.
class StartupScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kStarting = "Starting...";

    explicit StartupScreen(QWidget* parent = nullptr);

    // Shows a new progress message at once.
    void setMessage(const QString& text);
    QString message() const;

    void showCentred();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
};

} // namespace tavilon
