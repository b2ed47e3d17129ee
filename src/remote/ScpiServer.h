#pragma once

#include "remote/ScpiParser.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QTcpServer;

namespace tavilon {

class ScopeFacade;

namespace scpi {

// "[ADDR:]PORT" as the command lines take it ("5025", "0.0.0.0:5025",
// "[::1]:5025"); without an address the loopback one, 127.0.0.1. Port 0
// lets the system choose one.
struct ListenAddress {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 5025;
};
std::optional<ListenAddress> parseListenAddress(const QString& text);

// The remote-control server: one client at a time over a raw TCP socket,
// its lines handed to a Session over the scope in the order they came.
// Nothing it does waits for the client: answers are queued on the socket,
// and a client that lets more than kMaxPendingOutput bytes pile up is
// disconnected. A line longer than kMaxLine is dropped (-363) up to its
// newline, and the client stays.
class Server final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;
    static constexpr qint64 kMaxPendingOutput = 16 * 1024 * 1024;
    // Lines received while earlier ones still run (a *OPC? waiting for a
    // record) are kept up to this many bytes; more is an input overrun.
    static constexpr qsizetype kMaxQueuedInput = 1024 * 1024;

    Server(ScopeFacade& scope, QString programVersion, QObject* parent = nullptr);
    ~Server() override;

    bool listen(const ListenAddress& where);
    void close();
    bool isListening() const;
    // Where it listens ("127.0.0.1:5025"), and the port (the one chosen for 0).
    QString listeningText() const;
    quint16 port() const;
    QString errorString() const { return m_error; }
    // The connected client ("127.0.0.1:40312"), empty when none.
    QString clientText() const;
    // The last kRecentLines events and messages with their errors, oldest
    // first ("12:00:01  :CHAN1:SCAL 0.3  -> -222 Data out of range; ...").
    static constexpr int kRecentLines = 200;
    const QStringList& recent() const { return m_recent; }

signals:
    // A connection event in words (a client came, went, was refused).
    void event(const QString& text);
    // One message the client sent and the errors it caused (empty: none).
    void executed(const QString& message, const QString& errors);
    // The client came or went, or the server started or stopped listening.
    void stateChanged();
    // A line was added to recent().
    void recentAdded(const QString& line);

private:
    class Connection;
    void accept();
    void connectionClosed(Connection* c);
    void addRecent(const QString& line);

    ScopeFacade& m_scope;
    QString m_version;
    QTcpServer* m_server;
    QPointer<Connection> m_client;
    QString m_error;
    QStringList m_recent;
};

} // namespace scpi
} // namespace tavilon
