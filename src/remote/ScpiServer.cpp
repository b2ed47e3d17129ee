/*
 * Serves the remote-control protocol to one TCP client at a time. Server::accept wraps a socket in
 * a Connection, which cuts the incoming bytes into lines, queues them and runs them one after
 * another through its Session in the coroutine work(); answers come back by signal and go to
 * send(). Because a command may suspend, the client can go while one is running, and m_busy and
 * m_closed together decide whether gone() or work() deletes the Connection. Its reports leave
 * through the Server's own signals, which also fill the recent list.
 */
#include "remote/ScpiServer.h"

#include "platform/Launch.h"
#include "remote/ScpiSession.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>

#include <deque>

namespace tavilon::scpi {

std::optional<ListenAddress> parseListenAddress(const QString& text)
{
    // Group 1 is a bracketed host, group 2 a host without colons or brackets, group 3 the port.
    // "[::1]:5025" gives "::1" and 5025, while "::1:5025" is refused because an unbracketed host
    // cannot hold a colon. Without a host the address keeps its loopback default.
    static const QRegularExpression form(QStringLiteral("^(?:(?:\\[([^\\]]+)\\]|([^:\\[\\]]+)):)?([0-9]{1,5})$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    ListenAddress out;
    const int port = match.captured(3).toInt();
    // Five digits can spell up to 99999, so the range is tested before the cast to 16 bits, which
    // would turn 70000 into 4464.
    if (port > 65535)
        return std::nullopt;
    out.port = static_cast<quint16>(port);
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (!host.isEmpty()) {
        // setAddress takes only numeric addresses and looks no name up, so this one name is
        // handled by itself.
        if (host == QLatin1String("localhost"))
            out.address = QHostAddress(QHostAddress::LocalHost);
        else if (!out.address.setAddress(host))
            return std::nullopt;
    }
    return out;
}

namespace {

QString endpoint(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString errorsText(const std::vector<Error>& errors)
{
    QStringList parts;
    for (const Error& e : errors)
        parts << QStringLiteral("%1 %2").arg(e.code).arg(e.text());
    return parts.join(QStringLiteral("; "));
}

} // namespace

// One client: its socket, its session and the lines waiting to run.
class Server::Connection final : public QObject {
public:
    Connection(Server& server, QTcpSocket* socket)
        : QObject(&server), m_server(server), m_socket(socket), m_session(server.m_scope, server.m_version)
    {
        // The socket came as a child of the QTcpServer; from here on it is deleted with this
        // connection.
        m_socket->setParent(this);
        // Read now, since Qt clears the peer address once the socket disconnects and the name is
        // still needed for the log then.
        m_peer = endpoint(socket->peerAddress(), socket->peerPort());
        m_session.setClientAddress(m_peer);
        connect(&m_session, &Session::answerReady, this, [this](const QByteArray& bytes) { send(bytes); });
        connect(&m_session, &Session::executed, this, [this](const QByteArray& line, const std::vector<Error>& errors) {
            emit m_server.executed(QString::fromUtf8(line.left(200)), errorsText(errors));
        });
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::receive);
        connect(m_socket, &QTcpSocket::disconnected, this, &Connection::gone);
    }

    QString peer() const { return m_peer; }
    bool closed() const { return m_closed; }
    void drop()
    {
        if (!m_closed)
            m_socket->abort();
    }

private:
    // Takes whatever bytes have arrived, which may be half a line or several. If "ab", a newline
    // and "cd" come together, "ab" is queued and "cd" stays in m_partial until a later call brings
    // its newline.
    void receive()
    {
        const QByteArray data = m_socket->readAll();
        qsizetype start = 0;
        while (start < data.size()) {
            const qsizetype newline = data.indexOf('\n', start);
            const qsizetype end = newline < 0 ? data.size() : newline;
            if (!m_discarding) {
                m_partial.append(data.constData() + start, end - start);
                if (m_partial.size() > kMaxLine) {
                    // Too long: the rest of this line goes unread.
                    m_partial.clear();
                    m_discarding = true;
                    overrun(QStringLiteral("a line is longer than %1 bytes").arg(kMaxLine));
                }
            }
            if (newline < 0)
                break;
            if (!m_discarding)
                queue(std::exchange(m_partial, {}));
            m_discarding = false;
            start = newline + 1;
        }
        // Only one work() loop runs per connection: lines that arrive while it is suspended are
        // picked up by that loop. If a command throws, m_busy is cleared so that later input can
        // start a new loop.
        if (!m_busy && !m_lines.empty())
            launch(work(), [this](const std::string& what) {
                m_busy = false;
                emit m_server.event(QStringLiteral("a command failed: %1").arg(QString::fromStdString(what)));
            });
    }

    void queue(QByteArray line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        // Counts only waiting lines, as work() subtracts a line before it runs. A line that does
        // not fit is dropped whole and those already queued stay.
        if (m_queuedBytes + line.size() > kMaxQueuedInput) {
            overrun(QStringLiteral("too many lines wait for the ones before them"));
            return;
        }
        m_queuedBytes += line.size();
        m_lines.push_back(std::move(line));
    }

    void overrun(const QString& why)
    {
        const Error e{kInputBufferOverrun, why};
        m_session.report(e);
        emit m_server.executed(QString(), QStringLiteral("%1 %2").arg(e.code).arg(e.text()));
    }

    // Runs the queued lines in order, each to its end before the next starts. m_closed is tested
    // after each one because the client can go while execute() is suspended; gone() then leaves
    // the deletion to the end of this coroutine.
    QCoro::Task<> work()
    {
        m_busy = true;
        while (!m_lines.empty() && !m_closed) {
            QByteArray line = std::move(m_lines.front());
            m_lines.pop_front();
            m_queuedBytes -= line.size();
            // Kept in a member so that gone() can tell whether a query was under way.
            m_running = line;
            co_await m_session.execute(line);
            m_running.clear();
        }
        m_busy = false;
        if (m_closed)
            deleteLater();
    }

    void send(const QByteArray& bytes)
    {
        if (m_closed)
            return;
        m_socket->write(bytes);
        // Nothing waits for a client that does not read: once too much piles
        // up it is let go.
        if (m_socket->bytesToWrite() > kMaxPendingOutput) {
            emit m_server.event(QStringLiteral("%1 stopped reading its answers and was disconnected").arg(m_peer));
            // abort() drops the unsent bytes and runs gone() before it returns. An answer is sent
            // from inside work(), so m_busy is still set then and gone() does not delete this
            // object under the running coroutine.
            m_socket->abort();
        }
    }

    void gone()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_session.abandon();
        // What the client left unfinished, for the log.
        if (m_busy && m_running.contains('?'))
            emit m_server.executed(QString::fromUtf8(m_running.left(200)),
                                   QStringLiteral("%1 %2").arg(kQueryInterrupted).arg(codeText(kQueryInterrupted)));
        else if (!m_partial.isEmpty() && m_partial.contains('?'))
            emit m_server.executed(QString::fromUtf8(m_partial.left(200)),
                                   QStringLiteral("%1 %2").arg(kQueryUnterminated).arg(codeText(kQueryUnterminated)));
        m_lines.clear();
        // Frees the server's client slot at once, so a new client is accepted even while this
        // one's last command is still suspended.
        m_server.connectionClosed(this);
        // A message still running holds the session; it ends the connection
        // once it is back.
        if (!m_busy)
            deleteLater();
    }

    Server& m_server;
    QTcpSocket* m_socket;
    Session m_session;
    QString m_peer;
    QByteArray m_partial;
    bool m_discarding = false;
    std::deque<QByteArray> m_lines;
    qsizetype m_queuedBytes = 0;
    QByteArray m_running;
    bool m_busy = false;
    bool m_closed = false;
};

Server::Server(ScopeFacade& scope, QString programVersion, QObject* parent)
    : QObject(parent), m_scope(scope), m_version(std::move(programVersion)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &Server::accept);
    connect(this, &Server::event, this, [this](const QString& text) { addRecent(text); });
    connect(this, &Server::executed, this, [this](const QString& message, const QString& errors) {
        addRecent(errors.isEmpty() ? message : message.isEmpty() ? errors : message + QStringLiteral("  -> ") + errors);
    });
}

void Server::addRecent(const QString& line)
{
    const QString stamped = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + line;
    m_recent.append(stamped);
    // Trimmed before the signal, so a slot that reads recent() finds the new line and at most 200
    // entries.
    while (m_recent.size() > kRecentLines)
        m_recent.removeFirst();
    emit recentAdded(stamped);
}

Server::~Server()
{
    // Connections are children: they go with the server. A message still
    // suspended in one of them never resumes (what it waits for goes too).
    m_server->close();
}

bool Server::listen(const ListenAddress& where)
{
    close();
    if (!m_server->listen(where.address, where.port)) {
        m_error = m_server->errorString();
        emit stateChanged();
        return false;
    }
    m_error.clear();
    emit event(QStringLiteral("listening on %1").arg(listeningText()));
    emit stateChanged();
    return true;
}

void Server::close()
{
    // The client goes first: drop() leads through gone() to connectionClosed(), which clears
    // m_client, so its departure is logged before the end of listening.
    if (m_client)
        m_client->drop();
    if (m_server->isListening()) {
        m_server->close();
        emit event(QStringLiteral("stopped listening"));
    }
    emit stateChanged();
}

bool Server::isListening() const
{
    return m_server->isListening();
}

QString Server::listeningText() const
{
    return m_server->isListening() ? endpoint(m_server->serverAddress(), m_server->serverPort()) : QString();
}

quint16 Server::port() const
{
    return m_server->serverPort();
}

QString Server::clientText() const
{
    return m_client && !m_client->closed() ? m_client->peer() : QString();
}

void Server::accept()
{
    // One signal may stand for several waiting sockets, so the loop empties the queue. A refused
    // socket is deleted here because no Connection takes it over.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString peer = endpoint(socket->peerAddress(), socket->peerPort());
        if (m_client && !m_client->closed()) {
            emit event(QStringLiteral("refused %1: %2 is connected (one client at a time)").arg(peer, m_client->peer()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_client = new Connection(*this, socket);
        emit event(QStringLiteral("%1 connected").arg(peer));
        emit stateChanged();
    }
}

void Server::connectionClosed(Connection* c)
{
    emit event(QStringLiteral("%1 disconnected").arg(c->peer()));
    if (m_client == c)
        m_client.clear();
    emit stateChanged();
}

} // namespace tavilon::scpi
