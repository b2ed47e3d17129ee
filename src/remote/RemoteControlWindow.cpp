/*
 * Switches the SCPI server's listening on and off and shows its state, its client and its last
 * commands. The server holds the true state: the check box only asks for a change, and showState
 * then redraws the controls from what the server reports. m_failure carries the reason for a
 * failed attempt from RemoteListen_Click to showState. The server's own signals lead to showState
 * and addLine as well, so changes made elsewhere also appear.
 */
#include "remote/RemoteControlWindow.h"

#include "platform/AccessibleNames.h"
#include "remote/ScpiServer.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace tavilon {

RemoteControlWindow::RemoteControlWindow(scpi::Server& server, QWidget* parent)
    : QWidget(parent, Qt::Window), m_server(server)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    setObjectName(QStringLiteral("RemoteControl"));

    RemoteListen = new QCheckBox(QStringLiteral("Listen for remote control (SCPI over TCP)"), this);
    RemoteListen->setObjectName(QStringLiteral("RemoteListen"));
    RemoteAddress = new QLineEdit(this);
    RemoteAddress->setObjectName(QStringLiteral("RemoteAddress"));
    // The server may have been listening before this window was made, and then its real address is
    // shown. The default is the loopback address, which only programs on this machine can reach.
    RemoteAddress->setText(server.isListening() ? server.listeningText() : QStringLiteral("127.0.0.1:5025"));
    RemoteState = new QLabel(this);
    RemoteState->setObjectName(QStringLiteral("RemoteState"));
    RemoteClient = new QLabel(this);
    RemoteClient->setObjectName(QStringLiteral("RemoteClient"));
    markReadout(RemoteState);
    markReadout(RemoteClient);
    RemoteLog = new QListWidget(this);
    RemoteLog->setObjectName(QStringLiteral("RemoteLog"));
    RemoteLog->setSelectionMode(QAbstractItemView::NoSelection);
    // Copies the lines the server gathered before the window existed; later ones arrive through
    // recentAdded, connected below.
    for (const QString& line : server.recent())
        addLine(line);

    auto* form = new QFormLayout;
    form->addRow(RemoteListen);
    form->addRow(QStringLiteral("Address:port"), RemoteAddress);
    form->addRow(QStringLiteral("State"), RemoteState);
    form->addRow(QStringLiteral("Client"), RemoteClient);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Last commands"), this));
    layout->addWidget(RemoteLog, 1);
    resize(560, 360);
    // The address box, the read-outs and the list take their names from
    // the labels beside and above them.
    fillAccessibleNames(*this);

    connect(RemoteListen, &QCheckBox::toggled, this, &RemoteControlWindow::RemoteListen_Click);
    connect(&server, &scpi::Server::stateChanged, this, &RemoteControlWindow::showState);
    connect(&server, &scpi::Server::recentAdded, this, &RemoteControlWindow::addLine);
    showState();
}

void RemoteControlWindow::addLine(const QString& line)
{
    RemoteLog->addItem(line);
    // The oldest line is at row 0 and goes first. takeItem hands over ownership of the item, so it
    // has to be deleted here.
    while (RemoteLog->count() > scpi::Server::kRecentLines)
        delete RemoteLog->takeItem(0);
    RemoteLog->scrollToBottom();
}

QStringList RemoteControlWindow::logLines() const
{
    QStringList out;
    for (int i = 0; i < RemoteLog->count(); ++i)
        out << RemoteLog->item(i)->text();
    return out;
}

void RemoteControlWindow::RemoteListen_Click(bool on)
{
    // Cleared on each toggle, so that the reason for an earlier failure does not outlast the next
    // attempt.
    m_failure.clear();
    if (!on) {
        if (m_server.isListening())
            m_server.close();
        showState();
        return;
    }
    if (m_server.isListening())
        return;
    const auto where = scpi::parseListenAddress(RemoteAddress->text());
    if (!where)
        m_failure = QStringLiteral("Give the address as [ADDR:]PORT, for example 127.0.0.1:5025");
    else if (!m_server.listen(*where))
        m_failure = QStringLiteral("Cannot listen on %1: %2").arg(RemoteAddress->text(), m_server.errorString());
    // After a failed attempt the server is not listening, so this unticks the box the user has
    // just ticked and shows the reason.
    showState();
}

void RemoteControlWindow::showState()
{
    const bool listening = m_server.isListening();
    {
        // Without the blocker, unticking the box after a failure would emit toggled and enter
        // RemoteListen_Click again, which clears m_failure before it is shown below.
        const QSignalBlocker quiet(RemoteListen);
        RemoteListen->setChecked(listening);
    }
    // The address can be edited only while the server is not listening. While it listens, the box
    // shows the server's own text, which may differ from what was typed.
    RemoteAddress->setEnabled(!listening);
    if (listening)
        RemoteAddress->setText(m_server.listeningText());
    RemoteState->setText(listening            ? QStringLiteral("Listening on %1").arg(m_server.listeningText())
                         : m_failure.isEmpty() ? QStringLiteral("Not listening")
                                               : m_failure);
    const QString client = m_server.clientText();
    RemoteClient->setText(client.isEmpty() ? QStringLiteral("none") : client);
}

} // namespace tavilon
