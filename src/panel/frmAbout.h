#pragma once

#include <QDialog>

class QLabel;

namespace tavilon {

// The About window: program version, the instrument's firmware and serial
// number. Closing it only hides it.
class frmAbout final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kVersion = "Version 1.4.2 (Build 2015-02-08)";
    static constexpr const char* kFirmwarePrefix = "Scope Firmware Version ";
    static constexpr const char* kSerialPrefix = "Scope Serial# ";
    static constexpr const char* kNotAvailable = "n/a";

    explicit frmAbout(QWidget* parent = nullptr);

    void setVersionText(const QString& text);
    void setFirmwareText(const QString& text);
    void setSerialText(const QString& text);
    QString firmwareText() const;
    QString serialText() const;

private:
    QLabel* m_version;
    QLabel* m_firmware;
    QLabel* m_serial;
};

} // namespace tavilon
