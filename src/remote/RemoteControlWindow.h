#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace tavilon {

namespace scpi {
class Server;
}

// Utilities > "Remote Control…": a view over the program's remote server:
// on/off, the address and port it listens on, the connected client and the
// last commands with their errors. Closing it only hides it; the server
// keeps serving.
class RemoteControlWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Remote Control";

    explicit RemoteControlWindow(scpi::Server& server, QWidget* parent = nullptr);

    QCheckBox* RemoteListen;
    QLineEdit* RemoteAddress;
    QLabel* RemoteState;
    QLabel* RemoteClient;
    QListWidget* RemoteLog;
    // The log's lines, oldest first.
    QStringList logLines() const;

private:
    void RemoteListen_Click(bool on);
    void showState();
    void addLine(const QString& line);

    scpi::Server& m_server;
    QString m_failure;
};

} // namespace tavilon
